[Version] 2.0
# MHz S MA R 50
[Number of Ports] 1e30
[Two-Port Data Order] 12_21
[Number of Frequencies] 1
[Network Data]
10 0.1 0 0.5 0 0.5 0 0.1 0
