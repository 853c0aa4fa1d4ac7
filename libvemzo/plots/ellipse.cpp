// The confidence ellipse of two coefficients: the region (b - c)' V^-1 (b - c) <= q around the
// estimates c, drawn as a closed curve with the marginal confidence intervals of each
// coefficient as dotted lines, sent to the graph hook.
#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/uservar.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int ELLIPSE_POINTS = 360;

std::string num(double x) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.10g", x);
  return buf;
}

} // namespace

int confidence_ellipse_plot(const Matrix *V, const double *b, double tcrit, double q, double alpha,
                            const char *iname, const char *jname) {
  if (V == nullptr || b == nullptr || V->rows != 2 || V->cols != 2) {
    vemzo_errmsg_set("confidence ellipse: a 2 x 2 covariance matrix is needed");
    return E_DATA;
  }
  const double v11 = V->val[0], v21 = V->val[1], v22 = V->val[3];
  // Cholesky factor of V: the ellipse is c + sqrt(q) L (cos t, sin t)
  const double l11 = std::sqrt(v11);
  const double l21 = l11 > 0 ? v21 / l11 : NAN;
  const double l22 = std::sqrt(v22 - l21 * l21);
  if (!(l11 > 0) || !(l22 > 0) || !std::isfinite(q) || !(q > 0) || !std::isfinite(tcrit)) {
    vemzo_errmsg_set("confidence ellipse: the covariance of the two coefficients is not "
                     "positive definite");
    return E_DATA;
  }
  const double r = std::sqrt(q);
  PlotFigure fig;
  PlotPanel p;
  PlotCurve c;
  for (int k = 0; k <= ELLIPSE_POINTS; k++) {
    const double t = 2 * M_PI * k / ELLIPSE_POINTS;
    const double u = std::cos(t), w = std::sin(t);
    p.x.push_back(b[0] + r * l11 * u);
    c.y.push_back(b[1] + r * (l21 * u + l22 * w));
  }
  c.style = "lines";
  p.curves.push_back(c);
  const double level = 100 * (1 - alpha);
  char title[128];
  snprintf(title, sizeof title, "%g%% confidence ellipse and %g%% marginal intervals", level,
           level);
  p.title = title;
  p.xlabel = iname != nullptr ? iname : "";
  p.ylabel = jname != nullptr ? jname : "";
  const double si = tcrit * std::sqrt(v11), sj = tcrit * std::sqrt(v22);
  p.hlines.push_back({b[1] - sj, ""});
  p.hlines.push_back({b[1] + sj, ""});
  fig.literal.push_back("set nokey");
  fig.literal.push_back("set arrow 1 from " + num(b[0] - si) + ", graph 0 to " + num(b[0] - si) +
                        ", graph 1 nohead lt 0");
  fig.literal.push_back("set arrow 2 from " + num(b[0] + si) + ", graph 0 to " + num(b[0] + si) +
                        ", graph 1 nohead lt 0");
  fig.literal.push_back("set label 1 \"\" at " + num(b[0]) + "," + num(b[1]) + " point pt 7");
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, "");
}
