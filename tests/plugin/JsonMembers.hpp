#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The keys of a JSON object in the order it was written, for checking the exact shape of what the
// plugin hands the host.
inline std::vector<std::string> member_names(const nlohmann::ordered_json &object) {
	std::vector<std::string> names;
	for(const auto &member : object.items())
		names.push_back(member.key());
	return names;
}
