// The block evaluator of series formulas: a formula made of numbers, scalars,
// series, their lags, arithmetic, comparisons, the one-argument mathematical
// functions and the random normal and uniform draws is worked out over the
// sample in blocks of observations (plain loops per operator, no values
// built per node), on several threads when the sample is long.
#pragma once

#include "libvemzo/genr/genr_eval.h"

namespace genr {

// Evaluates node n as a series formula over the sample of c. True with the
// series in *out (missing outside the sample), exactly what eval() gives for
// the node; false when the formula is not of that form, and then nothing has
// been evaluated and no random draw made (the caller runs eval() instead).
// Random draws are made in the order eval() makes them, before the blocks,
// so the result does not depend on the number of threads; throws GenrError
// only where eval() would (a draw with bad parameters).
bool block_eval(Ctx &c, const Node &n, Value *out);

} // namespace genr
