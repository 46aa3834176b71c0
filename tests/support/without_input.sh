# shellcheck shell=bash
# Sourced by the tests' scripts: "${without_input[@]}" COMMAND... runs COMMAND (in place, by the
# same process id) with standard input as a desktop starts a program, the null device's kind:
# the console, but no terminal, and at its end at once. A socket whose other end is closed is
# all of that, and needs no device of the system's.
# shellcheck disable=SC2016,SC2034 # perl's own variables; the array is for the sourcing script
without_input=(perl -MSocket -e 'socketpair(my $in, my $out, AF_UNIX, SOCK_STREAM, PF_UNSPEC)
  or die "socketpair: $!\n"; close $out; open(STDIN, "<&", $in) or die "stdin: $!\n";
  close $in; exec @ARGV or die "exec: $!\n"')
