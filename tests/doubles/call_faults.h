// The countdown by which a test double fails its calls, the same for every
// double: it counts the calls that can fail and fails the n-th of them after
// the request, once (FailNumber) or from then on (FailFrom), as the memory
// layer's test mode does with allocations. A double keeps one under its own
// mutex; the countdown has no lock of its own.
#ifndef TESSERIN_PLATFORM_CALL_FAULTS_H
#define TESSERIN_PLATFORM_CALL_FAULTS_H

class CCallFaults {
public:
    void Reset() { *this = CCallFaults(); }
    // Fails the n-th call from now (n >= 1), once.
    void FailNumber(int n) { Arm(n, false); }
    // Fails the n-th call from now and every later one.
    void FailFrom(int n) { Arm(n, true); }

    // Counts one call; true when that call is to fail.
    bool NextFails() {
        ++count_;
        const bool fails =
            failNumber_ != 0 && (failFrom_ ? count_ >= failNumber_ : count_ == failNumber_);
        if (fails) ++injected_;
        return fails;
    }

    // Calls counted since the last Reset, failed ones included.
    int Count() const { return count_; }
    // Calls failed because a test asked for it.
    int Injected() const { return injected_; }

private:
    void Arm(int n, bool from) {
        failNumber_ = n >= 1 ? count_ + n : 0;
        failFrom_ = from;
    }

    int count_ = 0;
    int failNumber_ = 0;  // 0: none
    bool failFrom_ = false;
    int injected_ = 0;
};

#endif  // TESSERIN_PLATFORM_CALL_FAULTS_H
