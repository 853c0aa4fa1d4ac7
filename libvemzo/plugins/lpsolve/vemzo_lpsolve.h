// The lpsolve plug-in: linear (and mixed-integer) programs written in
// lp_solve's LP format, solved by the lp_solve library. It lives outside the
// core library so that only the programs that want it link lp_solve.
#pragma once

struct Bundle;
struct PrintBuffer;

// Solves the linear program described by the bundle b:
//   "lp_buffer"  (string) the program in LP format, or
//   "lp_filename" (string) the path of an LP-format file (exactly one of the two);
//   "verbose"    (scalar, optional) non-zero prints the solution to prn (a
//                script's prn is NULL while its messages are off);
//   "model_name" (string, optional) the name printed with the solution.
// Any other key is refused (E_BADOPT). The result bundle holds "objective"
// (scalar), "variables" (column vector, rows named after the variables),
// "constraints" (column vector of the constraints' values, rows named after
// the constraints) and "model_name". An infeasible or unbounded program, a
// parse error or a solver failure is an error with the message set: NULL is
// returned and *err holds the code. The caller owns the result
// (vemzo_bundle_destroy). prn may be NULL.
Bundle *vemzo_lpsolve(const Bundle *b, PrintBuffer *prn, int *err);

// Registers vemzo_lpsolve under the plug-in name "vemzo_lpsolve" (vemzo/plugins.h),
// which tolmo's lpsolve() and the GUI's lpsolve editor look up. 0 or an error code.
int vemzo_lpsolve_register(void);
