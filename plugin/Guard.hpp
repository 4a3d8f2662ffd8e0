#pragma once

// Nothing thrown inside the library may reach the host: every export and every table entry runs its
// body through one of these, which turn any exception into the entry's failure value.

#include "utility/Log.hpp"

#include <exception>

namespace vy_brm {

inline void log_escaped_exception(const char *where) {
	static Log::Limiter limiter;
	if(!limiter.allow()) return;
	try {
		throw;
	} catch(const std::exception &error) {
		Log::error("%s failed: %s", where, error.what());
	} catch(...) {
		Log::error("%s failed", where);
	}
}

template <typename Result, typename Body> Result guarded(const char *where, Result failure, Body &&body) noexcept {
	try {
		return body();
	} catch(...) {
		log_escaped_exception(where);
		return failure;
	}
}

template <typename Body> void guarded(const char *where, Body &&body) noexcept {
	try {
		body();
	} catch(...) {
		log_escaped_exception(where);
	}
}

} // namespace vy_brm
