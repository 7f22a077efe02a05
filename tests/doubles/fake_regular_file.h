// Test double of the regular-file calls: opens and reads real files through
// the POSIX stand-in's own code (posix_regular_file_calls.h), so that a test
// failing none of its calls sees what the stand-in gives, FIFOs and
// permissions included. It counts the files open.
//
// Failing calls: OpenRegularFile and ReadRegularFileAt are the calls that can
// fail, counted together in the order made. FailCallNumber(n) fails the n-th
// of them after the request, once; FailCallsFrom(n) that one and every later
// one. A failed call gives what the real layer gives when the system refuses
// it: an open RegularFileOpen::Failed with nothing opened (as for EIO or
// EMFILE), a read 0 bytes (a read error before the first byte). Reset() ends
// the injection and clears the counts; it closes nothing.
#ifndef TESSERIN_TESTS_DOUBLES_FAKE_REGULAR_FILE_H
#define TESSERIN_TESTS_DOUBLES_FAKE_REGULAR_FILE_H

namespace FakeRegularFile {

void Reset();
void FailCallNumber(int n);
void FailCallsFrom(int n);
// Opens and reads since the last Reset, failed ones included.
int FallibleCallCount();
// Calls failed because a test asked for it.
int InjectedCount();
// Files opened and not yet closed.
int OpenCount();

}  // namespace FakeRegularFile

#endif  // TESSERIN_TESTS_DOUBLES_FAKE_REGULAR_FILE_H
