# Simulates the mean and variance of the asymptotic trace and lambda-max
# distributions of the Johansen test for 1 to 10 common trends (d) and the
# five deterministic cases, from random walks of 800 steps; the table in
# johansen.cpp holds what this printed. Run: Rscript johansen_moments.R
set.seed(1998)
Tn <- 800; reps <- 10000
resid_on <- function(A, Z) if (is.null(Z)) A else qr.resid(qr(Z), A)
one <- function(d, case) {
  e <- matrix(rnorm((Tn + 1) * d), Tn + 1, d)
  tt <- 0:Tn
  # data with a drift where the case's limit assumes one (3: linear trend,
  # 5: quadratic trend); the limits do not depend on its size
  if (case == 3) e[, 1] <- e[, 1] + 1
  if (case == 5) e[, 1] <- e[, 1] + tt / Tn * 2
  y <- apply(e, 2, cumsum)
  dy <- y[-1, , drop = FALSE] - y[-(Tn + 1), , drop = FALSE]
  yl <- y[-(Tn + 1), , drop = FALSE]
  t1 <- 1:Tn
  U <- switch(case, NULL, NULL, matrix(1, Tn, 1), matrix(1, Tn, 1), cbind(1, t1))
  if (case == 2) yl <- cbind(yl, 1)
  if (case == 4) yl <- cbind(yl, t1)
  R0 <- resid_on(dy, U); R1 <- resid_on(yl, U)
  S00 <- crossprod(R0); S01 <- crossprod(R0, R1); S11 <- crossprod(R1)
  M <- solve(S11, t(S01) %*% solve(S00, S01))
  ev <- sort(Re(eigen(M, only.values = TRUE)$values), decreasing = TRUE)[1:d]
  ev <- pmin(pmax(ev, 0), 1 - 1e-12)
  c(-Tn * sum(log(1 - ev)), -Tn * log(1 - ev[1]))
}
for (case in 1:5) for (d in 1:10) {
  s <- replicate(reps, one(d, case))
  cat(sprintf("{%d, %d, %.4f, %.4f, %.4f, %.4f},\n", case, d, mean(s[1, ]), var(s[1, ]),
              mean(s[2, ]), var(s[2, ])))
}
