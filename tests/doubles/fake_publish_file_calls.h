// Test double of the publication's file calls (publish_file_calls.h): each
// call is the POSIX call of its name on real files, and every one of them but
// Unlink can be made to fail. A removal is left out: one that fails leaves
// its name behind whatever the caller does, and the caller reports nothing
// of it, so failing it tells nothing about the publication.
//
// Failing calls: counted together in the order made. FailCallNumber(n)
// fails the n-th after the request, once; FailCallsFrom(n) that one and
// every later one. A failed call does nothing, returns -1 and sets errno to
// EIO, an error no step of the publication takes for another; a failed Close
// still releases the descriptor, as Linux does when close reports an error.
// FailedCalls() names the calls failed, in order. Reset() ends the
// injection and clears the counts.
#ifndef TESSERIN_TESTS_DOUBLES_FAKE_PUBLISH_FILE_CALLS_H
#define TESSERIN_TESTS_DOUBLES_FAKE_PUBLISH_FILE_CALLS_H

#include <string>
#include <vector>

namespace FakePublishFileCalls {

void Reset();
void FailCallNumber(int n);
void FailCallsFrom(int n);
// Calls since the last Reset that can fail, failed ones included.
int FallibleCallCount();
// The names of the calls failed because a test asked for it ("Open",
// "Write", "Close", "Stat", "Lstat", "Fstat", "Flock",
// "DuplicateCloseOnExec", "LinkFollowing", "Link").
std::vector<std::string> FailedCalls();

}  // namespace FakePublishFileCalls

#endif  // TESSERIN_TESTS_DOUBLES_FAKE_PUBLISH_FILE_CALLS_H
