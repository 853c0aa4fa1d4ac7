// Cell writers shared by the TeX and RTF printers of the result windows.
#include "models/texrtf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/print.h"

namespace {

bool missing(double x) {
  return !std::isfinite(x);
}

// "int&frac" from a number written with a '.', "$-$" for a minus sign.
char *split_for_pair(const char *num, char *buf) {
  std::string s = num;
  std::string out;
  if (!s.empty() && s[0] == '-') {
    out = "$-$";
    s.erase(0, 1);
  }
  const size_t dot = s.find('.');
  if (dot == std::string::npos) {
    out += s + "&";
  } else {
    out += s.substr(0, dot) + "&" + s.substr(dot + 1);
  }
  g_strlcpy(buf, out.c_str(), 32);
  return buf;
}

} // namespace

int get_precision(const double *x, int n, int maxprec) {
  int pmax = 0;
  for (int i = 0; i < n; i++) {
    if (missing(x[i])) {
      continue;
    }
    const double a = std::fabs(x[i]);
    if (a >= 1.0e10) {
      return PRECISION_UNKNOWN;
    }
    int p = 0;
    for (; p <= maxprec; p++) {
      const double s = a * std::pow(10.0, p);
      if (std::fabs(s - std::round(s)) < 1.0e-8 * std::max(1.0, s)) {
        break;
      }
    }
    if (p > maxprec) {
      return PRECISION_UNKNOWN;
    }
    pmax = std::max(pmax, p);
  }
  return pmax;
}

char *tex_rl_double(double x, char *buf) {
  if (missing(x)) {
    g_strlcpy(buf, "\\multicolumn{2}{c}{}", 32);
    return buf;
  }
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  char fmt[16];
  snprintf(fmt, sizeof fmt, "%%#.%dg", get_vemzo_digits());
  g_ascii_formatd(num, sizeof num, fmt, x);
  return split_for_pair(num, buf);
}

char *tex_rl_float(double x, char *buf, int prec) {
  if (missing(x)) {
    return tex_rl_double(x, buf);
  }
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  char fmt[16];
  snprintf(fmt, sizeof fmt, "%%.%df", prec);
  g_ascii_formatd(num, sizeof num, fmt, x);
  return split_for_pair(num, buf);
}

void tex_outxx(double x, PrintBuffer *prn) {
  if (missing(x)) {
    pprintf(prn, "%s & ", _("undefined"));
  } else {
    pprintf(prn, "$%.4f$ & ", x);
  }
}

void rtf_outxx(double x, PrintBuffer *prn) {
  if (missing(x)) {
    pprintf(prn, "\\qc %s\\cell ", _("undefined"));
  } else {
    pprintf(prn, "\\qc %.4f\\cell ", x);
  }
}

void printf_tex(double x, PrintBuffer *prn, int endrow) {
  if (missing(x)) {
    pprintf(prn, endrow ? "\\multicolumn{2}{c}{%s}\\\\" : "\\multicolumn{2}{c}{%s} & ",
            _("undefined"));
    return;
  }
  char buf[32];
  tex_rl_double(x, buf);
  pprintf(prn, endrow ? "%s\\\\" : "%s & ", buf);
}

void printf_rtf(double x, PrintBuffer *prn, int endrow) {
  if (missing(x)) {
    pprintf(prn, endrow ? "\\qc %s\\cell\\intbl \\row\n" : "\\qc %s\\cell", _("undefined"));
    return;
  }
  const int d = get_vemzo_digits();
  pprintf(prn, endrow ? "\\qc %#.*g\\cell \\intbl \\row\n" : "\\qc %#.*g\\cell", d, x);
}

void rtf_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn) {
  if (dset->marker_kind != 0 && dset->obs_markers != nullptr) {
    pprintf(prn, "\\intbl \\ql %s\\cell", dset->obs_markers[t]);
  } else {
    char obs[OBSLEN] = {0};
    ntolabel(obs, t, dset);
    pprintf(prn, "\\intbl \\ql %s\\cell", obs);
  }
}

void tex_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn) {
  char obs[OBSLEN] = {0};
  get_obs_string(obs, t, dset);
  pputs(prn, tex_escape(obs).c_str());
}
