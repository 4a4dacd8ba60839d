#pragma once
// One visitor from several lambdas, for std::visit over the variants of messages and events.

namespace norvale {

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

}  // namespace norvale
