#pragma once
// Runs a numbered list of jobs with a bounded window: the comparison (a check per processor, 4 at least), the
// reuse search (8 searches), the block-update planning (8), a block update's stretches (4) and the download
// workers (6) all go through here.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace brimharrow {

// Runs trabajo(i, parar) for i = 0 .. n-1 on at most `ventana` threads, starting jobs in index order,
// and returns once every started job has ended. A stop requested on `parar` (the run's) starts no
// further job and reaches the running ones through their token at once. After each job ends,
// `seguir()` is asked (on that job's thread); when it answers false no further job starts and the
// running ones are asked to stop through their token. A job that throws stops the starting of new
// jobs but not the running ones; the first exception is rethrown once all have ended. Returns false
// when it stopped early.
bool enParalelo(
    std::size_t n, std::size_t ventana, const std::function<void(std::size_t, std::stop_token)>& trabajo,
    std::stop_token parar = {}, const std::function<bool()>& seguir = [] { return true; });

} // namespace brimharrow
