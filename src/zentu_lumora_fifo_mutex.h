// The engine mutex: a mutex that hands itself over in the order it was
// asked for. A thread that runs frames back to back unlocks and locks again
// at once; with an ordinary mutex it usually wins again, and a call waiting
// on another thread could wait for the whole burst. Here every lock takes a
// ticket, so a waiting call runs as soon as the frame that was running when
// it arrived is done, and the next frame comes after it.
#ifndef ZENTU_LUMORA_FIFO_MUTEX_H
#define ZENTU_LUMORA_FIFO_MUTEX_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumora {

class FifoMutex {
public:
    FifoMutex() = default;
    FifoMutex(const FifoMutex &) = delete;
    FifoMutex &operator=(const FifoMutex &) = delete;

    void lock() {
        std::unique_lock<std::mutex> guard(mGate);
        const uint64_t ticket = mNext++;
        mTurn.wait(guard, [&] { return mServing == ticket; });
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mGate);
            ++mServing;
        }
        // Every waiter checks whether its ticket is up; there are never
        // more than the few threads that call one handle.
        mTurn.notify_all();
    }
    // The holder and the waiters: how many tickets are out.
    uint64_t queued() {
        std::lock_guard<std::mutex> guard(mGate);
        return mNext - mServing;
    }

private:
    std::mutex mGate;
    std::condition_variable mTurn;
    uint64_t mNext = 0;
    uint64_t mServing = 0;
};

}  // namespace lumora

#endif
