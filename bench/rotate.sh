#!/bin/sh
# One rotation done with the standard tools, step for step as pelswap does it (the anchor of
# the rotation benchmark): back both live files up, delete them, draw a variant of each and
# copy it into place. Run in a host directory with two variants of each file.
rm -f lordtxt.tmp
rm -f lenemy.tmp
cp lordtxt.dat lordtxt.tmp
cp lenemy.dat lenemy.tmp
rm -f lordtxt.dat
rm -f lenemy.dat
cp "lordtxt.$(shuf -i 1-2 -n 1)" lordtxt.dat
cp "lenemy.$(shuf -i 1-2 -n 1)" lenemy.dat
