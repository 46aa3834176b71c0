! A keyword file: letter case mixed, the reference over two lines, an information block,
! each point wrapped over two lines, a noise block
[Version] 2.0
# GHz S RI R 50
[NUMBER OF PORTS] 2
[two-port data order] 21_12
[Number of Frequencies] 3
[Number of Noise Frequencies] 1
[Reference] 50
50
[Begin Information]
A 10 MHz crystal in its fixture
[End Information]
[Network Data]
9.999E-3 0.1 0.0 0.3 0.4
  0.9 0.0 0.1 0.0
1.0E-2 0.1 0.0 0.6 0.8 ! the peak
  0.9 0.0 0.1 0.0
10.001e-3 0.1 0.0 0.3 -0.4
  0.9 0.0 0.1 0.0
[Noise Data]
0.01 1.5 0.3 45 0.4
[End]
