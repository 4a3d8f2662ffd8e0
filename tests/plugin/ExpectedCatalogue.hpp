#pragma once

#include "analyser/Machines.hpp"

#include <cstdint>
#include <string>
#include <vector>

// One core as the host must see it. Rows are written field by field, separated by " ~ ":
// bays as id, label, kind, first flag, second flag, extensions separated by spaces;
// ROMs as file, title, group, yes or no for required, help text;
// options as key, label, category, type (int adds "min..max step s"), default, yes or no for reset,
// choices as "value = label" joined by "; ", description.
struct ExpectedCore {
	const char *id;
	const char *display_name;
	Analyser::Machine machine;
	uint32_t capabilities;
	double fps;
	double aspect;
	std::vector<std::string> bays;
	std::vector<std::string> roms;
	std::vector<std::string> own_options;
};

extern const std::vector<ExpectedCore> expected_catalogue;

// The rows that end every core's options.
extern const std::vector<std::string> expected_common_options;
