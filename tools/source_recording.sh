# Records one run of a learner's own C++ program into events, as
# call_recording.sh describes. Sourced by call_recording.sh.
#
#   record_source_calls FILE.cpp [ARGS...]

record_source_calls() {
    fail "--source: not available yet"
}
