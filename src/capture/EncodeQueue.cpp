#include "capture/EncodeQueue.hpp"

#include <asio/post.hpp>
#include <algorithm>
#include <thread>

namespace norvale {

asio::thread_pool& EncodeQueue::sharedPool() {
    // A few threads serve every session; a single strand never uses more than one at a time.
    static asio::thread_pool pool(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
    return pool;
}

EncodeQueue::EncodeQueue(std::string name) : name_(std::move(name)), strand_(asio::make_strand(sharedPool())) {}

void EncodeQueue::post(std::function<void()> work) { asio::post(strand_, std::move(work)); }

void EncodeQueue::postUnordered(std::function<void()> work) { asio::post(sharedPool(), std::move(work)); }

}  // namespace norvale
