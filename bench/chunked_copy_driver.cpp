// bench_chunked_copy SOURCE DESTINATION: one install as pelswap makes it (its start-up, one
// chunked_copy, its end), for comparing the copy itself with dd.
#include "common/runtime.h"
#include "pelswap/chunked_copy.h"

int main(int argc, char** argv) {
    pelrin::start_up({"BENCH   ", "bench_chunked_copy"}, {});
    if (argc != 3) return 2;
    const pelrin::StepFailure failure = pelrin::chunked_copy(argv[1], argv[2]);
    if (failure.failed()) pelrin::fatal_error(failure);
    pelrin::normal_end();
}
