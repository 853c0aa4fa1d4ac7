# The parts of a box plot, for the "boxplots" help topic:
#   gnuplot boxplot.gp   (writes boxplot.png)
set terminal pngcairo size 420,260 font "Sans,9"
set output "boxplot.png"
unset key
unset xtics
set border 2
set ytics nomirror
set xrange [0:4]
set yrange [0:11]
# five numbers of the sample 1 3 4 4.5 5 5.5 6 7 8 10
min = 1; q1 = 4; med = 5.25; q3 = 7; max = 10
set object 1 rect from 0.8,q1 to 1.6,q3 fc rgb "#a8c8e8" fs solid border lc rgb "#204080"
set arrow 1 from 0.8,med to 1.6,med nohead lw 2 lc rgb "#204080"
set arrow 2 from 1.2,q3 to 1.2,max nohead lc rgb "#204080"
set arrow 3 from 1.2,q1 to 1.2,min nohead lc rgb "#204080"
set arrow 4 from 1.05,max to 1.35,max nohead lc rgb "#204080"
set arrow 5 from 1.05,min to 1.35,min nohead lc rgb "#204080"
set label 1 "largest value" at 1.9,max left
set label 2 "third quartile (Q3)" at 1.9,q3 left
set label 3 "median" at 1.9,med left
set label 4 "first quartile (Q1)" at 1.9,q1 left
set label 5 "smallest value" at 1.9,min left
set arrow 6 from 1.85,max to 1.4,max lc rgb "gray40"
set arrow 7 from 1.85,q3 to 1.65,q3 lc rgb "gray40"
set arrow 8 from 1.85,med to 1.65,med lc rgb "gray40"
set arrow 9 from 1.85,q1 to 1.65,q1 lc rgb "gray40"
set arrow 10 from 1.85,min to 1.4,min lc rgb "gray40"
plot NaN
