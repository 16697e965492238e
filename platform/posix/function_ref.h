// A callable passed down a call and not kept: a reference to any function
// object, called through one pointer, so that a caller's lambda carries its
// own state rather than a void pointer the callee casts back.
#ifndef PELMOR_POSIX_FUNCTION_REF_H
#define PELMOR_POSIX_FUNCTION_REF_H

#include <memory>
#include <type_traits>
#include <utility>

namespace pelmor::platform::posix {

template <typename Signature> class FunctionRef;

template <typename Result, typename... Arguments> class FunctionRef<Result(Arguments...)> {
  public:
    // The callable must outlive every call through this reference.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef>>>
    // NOLINTNEXTLINE(google-explicit-constructor): it stands for the callable itself.
    FunctionRef(Callable &&callable)
        : callable_(const_cast<void *>(static_cast<const void *>(std::addressof(callable)))),
          call_(&Call<std::remove_reference_t<Callable>>) {}

    Result operator()(Arguments... arguments) const {
        return call_(callable_, std::forward<Arguments>(arguments)...);
    }

  private:
    template <typename Callable> static Result Call(void *callable, Arguments... arguments) {
        return (*static_cast<Callable *>(callable))(std::forward<Arguments>(arguments)...);
    }

    void *callable_;
    Result (*call_)(void *, Arguments...);
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_FUNCTION_REF_H
