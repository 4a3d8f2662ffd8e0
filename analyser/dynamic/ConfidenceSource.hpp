#pragma once

namespace Analyser::Dynamic {

// Anything that can say how sure it is that a guess about the running software was right.
class ConfidenceSource {
public:
	virtual ~ConfidenceSource() = default;
	virtual float get_confidence() = 0;
};

} // namespace Analyser::Dynamic
