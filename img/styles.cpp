#include "img/styles.hpp"

// The TYP reader is not built yet: a map's styles stay empty, so extended
// lines carry no colour and no icons are counted.
void Styles::load(const Part&) {}
