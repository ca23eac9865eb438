// SPDX-License-Identifier: MIT
#include "ExitStatus.h"

#include "RuleFile.h"
#include "SurveyDescription.h"

// Rethrows the captured failure so that the catch clauses can sort it by type, as an exception_ptr
// cannot be inspected directly; a null one means success.
int ExitStatusOf(const std::exception_ptr& failure) {
    if (!failure)
        return ExitSuccess;
    try {
        std::rethrow_exception(failure);
    } catch (const EUsageError&) {
        return ExitBadUsage;
    } catch (const ESurveyUsage&) {
        return ExitBadUsage;
    } catch (const ERuleFileError&) { // before EPlatformError, which it is
        return ExitBadUsage;
    } catch (...) {
    }
    return ExitFileFailure;
}
