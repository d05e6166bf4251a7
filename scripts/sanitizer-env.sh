# Sourced by test.sh, sanitize.sh and fuzz.sh: the one set of sanitizer
# options every sanitized run uses. A caller's own settings win.
#
# intercept_tls_get_addr=0: the __tls_get_addr interceptor of this runtime
# takes a dynamic TLS block that happens to start 16 bytes past a page
# boundary for an old glibc layout and reads the two words before it as a
# range; LeakSanitizer's tracer then dies scanning it ("Tracer caught signal
# 11", "LeakSanitizer has encountered a fatal error"). The codec libraries the
# conversions load at run time have such blocks, so it strikes now and then,
# depending on where malloc puts them. Leaks are still checked.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
