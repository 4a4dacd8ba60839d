#pragma once
// A session's encode queue: a strand on a small thread pool shared by every session, so
// sessions encode in parallel while each one's frames stay strictly in order. Work that needs no
// order among itself (encodes that each hold their own encoder) may go to any free worker instead.
// Thread-safe; owned by the pipeline's encode environment.
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <string>

namespace norvale {

class EncodeQueue {
public:
    explicit EncodeQueue(std::string name);
    const std::string& name() const { return name_; }
    void post(std::function<void()> work);
    // On the same workers, beside this queue's ordered work and any other such job.
    void postUnordered(std::function<void()> work);

    static asio::thread_pool& sharedPool();

private:
    std::string name_;
    asio::strand<asio::thread_pool::executor_type> strand_;
};

}  // namespace norvale
