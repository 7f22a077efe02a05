// Replaces the program's array operator new and delete so that a test can
// make `new (std::nothrow) T[n]` fail, and can see how many arrays from it
// are still alive. Linked only into the georeferencing tests.
#ifndef TESSERIN_TESTS_GEOREF_ARRAY_NEW_SWITCH_H
#define TESSERIN_TESTS_GEOREF_ARRAY_NEW_SWITCH_H

namespace ArrayNewSwitch {

// Forgets earlier arrays and turns failing off.
void Reset();
// While on, every nothrow array allocation answers null.
void FailNothrowArrays(bool on);
// Arrays from the nothrow array new that have not been deleted.
int LiveNothrowArrays();

}  // namespace ArrayNewSwitch

#endif  // TESSERIN_TESTS_GEOREF_ARRAY_NEW_SWITCH_H
