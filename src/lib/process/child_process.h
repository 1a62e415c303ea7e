// Running an external program under a hard time limit.
//
// Both forms start the program without a shell (a bare name is looked up on PATH), with the
// application's environment and working directory, and give the child nothing but its three
// standard streams. The calling thread checks every 30 ms whether the child has ended and sends
// it SIGKILL once strictly more than the limit has passed. Nothing is reported or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::process {

// Standard input and error on the null device, standard output on a pipe that is read once the
// child has ended. Answers the whole output, untrimmed, only when the child exited with status 0
// within the limit, every read succeeded and the bytes are valid UTF-8; otherwise nothing.
std::optional<std::string> run_capture_with_timeout(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    unsigned limit_seconds);

// All three streams on the null device; returns once the child has ended or has been killed.
// A failure to start, the exit status and the kill are not reported.
void run_quiet_with_timeout(const std::string& program, const std::vector<std::string>& args,
                            unsigned limit_seconds);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace quillmar::process
