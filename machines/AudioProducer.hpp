#pragma once

namespace Outputs::Speaker {
class Speaker;
}

namespace MachineTypes {

// A machine with sound output.
class AudioProducer {
public:
	// The machine's own speaker (a member), or null when it has none.
	virtual Outputs::Speaker::Speaker *get_speaker() = 0;

protected:
	~AudioProducer() = default;
};

} // namespace MachineTypes
