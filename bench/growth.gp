# Draws bench/run --growth's medians: gnuplot -e "dir='bench'" bench/growth.gp
if (!exists("dir")) dir = "bench"
set terminal pngcairo size 1000,420 font ",10"
set output dir."/growth.png"
set datafile separator ","
set key top left
set grid
set multiplot layout 1,2

set title "Installing one variant (flushed to disk)"
set logscale xy
set xlabel "variant size (bytes)"
set ylabel "seconds (median)"
set xtics ("1 KiB" 1024, "16 KiB" 16384, "256 KiB" 262144, "4 MiB" 4194304, "64 MiB" 67108864, "1 GiB" 1073741824)
plot dir."/growth-install.csv" using 1:2 skip 1 with linespoints title "pelswap", \
     "" using 1:3 skip 1 with linespoints title "dd bs=4096 conv=fsync", \
     "" using 1:4 skip 1 with linespoints title "cp, then sync"

set title "A whole rotation, 100 KiB variants"
unset logscale
set logscale x
set xlabel "other entries in the door's directory (0 drawn at 1)"
set ylabel "milliseconds (median)"
set xtics auto
set yrange [0:*]
plot dir."/growth-rotation.csv" using ($1 < 1 ? 1 : $1):($2*1000) skip 1 with linespoints title "pelswap", \
     "" using ($1 < 1 ? 1 : $1):($3*1000) skip 1 with linespoints title "floor.c (the fewest system calls)"

unset multiplot
