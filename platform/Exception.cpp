// SPDX-License-Identifier: MIT
#include "Exception.h"

#include <new>

std::string FailureMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EPlatformError& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        // An exception whose text is empty still gets a message.
        return *e.what() != '\0' ? std::string(e.what()) : std::string(UnexpectedFailureMessage);
    } catch (...) {
        return UnexpectedFailureMessage;
    }
}
