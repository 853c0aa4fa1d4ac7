# The p-value P(Z > 1.8) as a tail area of the standard normal density, for the
# "pvalue" help topic:   gnuplot pvalue.gp   (writes pvalue.png)
set terminal pngcairo size 420,240 font "Sans,9"
set output "pvalue.png"
unset key
set border 1
set xtics nomirror
unset ytics
set xrange [-4:4]
set yrange [0:0.45]
phi(x) = exp(-x*x/2)/sqrt(2*pi)
z = 1.8
set samples 400
set style fill solid 0.6 noborder
set label 1 "p-value = 0.036" at 2.0,0.2 left
set arrow 1 from 2.4,0.185 to 2.2,0.03 lc rgb "gray40"
set label 2 "observed statistic 1.8" at z,0.43 center
set arrow 2 from z,0.415 to z,phi(z) nohead dt 2 lc rgb "gray40"
plot '+' using 1:(($1 >= z) ? phi($1) : 0) with filledcurves y1=0 lc rgb "#e08060", \
     phi(x) with lines lw 2 lc rgb "#204080"
