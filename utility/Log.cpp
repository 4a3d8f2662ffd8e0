/*
 * Formats printf-style messages into one line and hands it to the installed sink or, without one,
 * to the platform log. Every route ends in vwrite; hardware notes first pass their limiter and
 * gain a kind and source prefix. The sink is shared state, used and replaced under one mutex.
 */
#include "utility/Log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#ifdef __ANDROID__
// The one entry point of the Android log this library uses.
extern "C" int __android_log_print(int priority, const char *tag, const char *format, ...);
#endif

namespace {

// Built on first use, so logging during static initialisation finds it constructed.
std::mutex &sink_mutex() {
	static std::mutex mutex;
	return mutex;
}

Log::Sink &sink() {
	static Log::Sink sink;
	return sink;
}

const char *priority_name(Log::Priority priority) {
	switch(priority) {
	case Log::Priority::Debug:
		return "D";
	case Log::Priority::Info:
		return "I";
	case Log::Priority::Warning:
		return "W";
	case Log::Priority::Error:
		return "E";
	}
	return "?";
}

} // namespace

namespace Log {

void vwrite(Priority priority, const char *format, va_list args) {
	char buffer[1024];
	va_list copy;
	// Formatting uses up a va_list, so the first pass takes a copy and leaves args for the second.
	va_copy(copy, args);
	const int length = vsnprintf(buffer, sizeof(buffer), format, copy);
	va_end(copy);

	std::string line;
	// A 1024-character message needs 1025 bytes with its terminator, which the last resize drops.
	if(length >= 0 && size_t(length) >= sizeof(buffer)) {
		line.resize(size_t(length) + 1);
		vsnprintf(line.data(), line.size(), format, args);
		line.resize(size_t(length));
	} else {
		line = length >= 0 ? buffer : "";
	}

	{
		// The sink runs with the mutex held, so it must not log or call set_sink itself.
		std::lock_guard lock(sink_mutex());
		if(sink()) {
			sink()(priority, line);
			return;
		}
	}

#ifdef __ANDROID__
	__android_log_print(int(priority), Tag, "%s", line.c_str());
#else
	fprintf(stderr, "%s/%s: %s\n", priority_name(priority), Tag, line.c_str());
#endif
}

void write(Priority priority, const char *format, ...) {
	va_list args;
	va_start(args, format);
	vwrite(priority, format, args);
	va_end(args);
}

void set_sink(Sink new_sink) {
	std::lock_guard lock(sink_mutex());
	sink() = std::move(new_sink);
}

void HardwareNote::operator()(const char *format, ...) {
	if(!limiter_.allow()) return;

	// Longer notes are cut to 767 characters.
	char text[768];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);

	// What is not modelled is worth a warning; the rest is for whoever is looking closely.
	switch(kind_) {
	case Hardware::Unimplemented:
		write(Priority::Warning, "[unimplemented] %s: %s", source_, text);
		break;
	case Hardware::Unusual:
		write(Priority::Info, "[unusual] %s: %s", source_, text);
		break;
	case Hardware::Unverified:
		write(Priority::Debug, "[unverified] %s: %s", source_, text);
		break;
	}
}

} // namespace Log
