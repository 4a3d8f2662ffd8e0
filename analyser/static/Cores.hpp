#pragma once

#include "analyser/static/CoreDefinition.hpp"

// Every core of the catalogue, each defined in its family's folder (analyser/static/<family>/Core.cpp);
// the catalogue lists them in the order hosts see.
namespace vy_brm::cores {

extern const CoreDefinition electron;
extern const CoreDefinition cpc;
extern const CoreDefinition apple2;
extern const CoreDefinition apple2gs;
extern const CoreDefinition atari2600;
extern const CoreDefinition atarist;
extern const CoreDefinition bbcmicro;
extern const CoreDefinition colecovision;
extern const CoreDefinition plus4;
extern const CoreDefinition vic20;
extern const CoreDefinition enterprise;
extern const CoreDefinition macintosh;
extern const CoreDefinition msx;
extern const CoreDefinition oric;
extern const CoreDefinition sms;
extern const CoreDefinition zx8081;
extern const CoreDefinition zxspectrum;
extern const CoreDefinition coco;
extern const CoreDefinition thomson_mo;
extern const CoreDefinition archimedes;
extern const CoreDefinition amiga;

} // namespace vy_brm::cores
