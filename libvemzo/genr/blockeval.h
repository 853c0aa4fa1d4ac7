// The block evaluator of series formulas: a formula made of numbers, scalars,
// series, their lags, arithmetic, comparisons, the one-argument mathematical
// functions and the random normal and uniform draws is worked out over the
// sample in blocks of observations (plain loops per operator, no values
// built per node), on several threads when the sample is long.
#pragma once

#include "libvemzo/genr/genr_eval.h"

#include <functional>

namespace genr {

// Evaluates node n as a series formula over the sample of c. True with the
// series in *out (missing outside the sample), exactly what eval() gives for
// the node; false when the formula is not of that form, and then nothing has
// been evaluated and no random draw made (the caller runs eval() instead).
// Random draws are made in the order eval() makes them, before the blocks,
// so the result does not depend on the number of threads; throws GenrError
// only where eval() would (a draw with bad parameters).
bool block_eval(Ctx &c, const Node &n, Value *out);

// Works out node n, a series formula as above or a lone normal() or
// uniform() draw, over the sample of c straight into the buffer dest()
// gives (c.n values; only the sample's are written), for an assignment that
// needs no temporary series. own, when not null, is the buffer dest() will
// give (a series assigned over): a formula that reads it at a lag or a lead
// is refused, as its blocks would read values already replaced. False when
// node n is not of that form: nothing evaluated, no draw made, dest() not
// called. Otherwise dest() is called once, after the draws and before any
// value is written, so an error (a draw's, or one dest() throws) leaves the
// target as it was.
bool block_eval_into(Ctx &c, const Node &n, const double *own,
                     const std::function<double *()> &dest);

// For a call of normal() (code D_NORMAL) or uniform() (D_UNIFORM): its
// arguments evaluated and checked as the call does, then its draws written
// over the sample of c into the buffer dest() gives (called once, after
// every error the call can give).
void draw_call_into(Ctx &c, const Node &call, int code, const std::function<double *()> &dest);

} // namespace genr
