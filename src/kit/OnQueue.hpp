#pragma once
// State that belongs to one queue says so at its public operations: a debug build stops at a call
// made from any other thread. `queue` is anything with isCurrent() (SerialQueue, MainQueue).
#include <cassert>

#define NORVALE_ASSERT_ON(queue) assert((queue).isCurrent() && "called off the queue that owns this state")
