# R with its uncertainty bar for each cycle of an ohmcalc csv file, and the weighted mean
# of R as a line, drawn into a PNG:
#   ohmcalc --format=csv < examples/readings.txt > R.csv
#   gnuplot -e "data='R.csv'; png='R.png'" examples/plot-R.gp
if (!exists("data")) data = 'R.csv'
if (!exists("png")) png = 'R.png'

set datafile separator ','
set datafile columnheaders

# The weighted mean, weights 1/dR^2: sum(R/dR^2) / sum(1/dR^2), uncertainty sum(1/dR^2)^-1/2.
stats data using (column("R") / column("dR")**2):(1 / column("dR")**2) nooutput
mean = STATS_sum_x / STATS_sum_y
u = 1 / sqrt(STATS_sum_y)
# Both to the decimal place of the uncertainty's second significant digit.
places = u >= 10 ? 0 : 1 - floor(log10(u))
shown = sprintf('%%.%df', places)
label = sprintf('weighted mean '.shown.' +/- '.shown.' Ohm', mean, u)
stats data using "cycle" nooutput
first = STATS_min
last = STATS_max

set terminal pngcairo size 800,480 font 'sans,11'
set output png
set title 'Resistance per cycle'
set xlabel 'cycle'
set ylabel 'R / Ohm'
set xrange [first - 0.5:last + 0.5]
set xtics 1
set key below
set bmargin 6
set grid ytics
plot data using "cycle":"R":"dR" with yerrorbars pointtype 7 linecolor rgb '#1f5fa8' \
       title 'R +/- dR', \
     mean with lines linewidth 2 linecolor rgb '#c0392b' \
       title label
