#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "img/map.hpp"

// What a POI properties record of LBL holds besides the POI's name. Every
// field is empty when the record does not hold it or it cannot be read.
struct PoiDetails {
    std::string houseNumber;
    std::string street;
    std::string city;
    std::string postcode;
    std::string phone;
};

// The fields of the POI properties record at `offset`. The record's label
// field says whether a byte of local flags picks the fields of this record;
// otherwise it holds the fields of the map's field mask. Fields follow each
// other in mask order; what lies past the POI properties area, the city and
// postcode tables, the label area or the LBL subfile gives an empty field,
// and a field whose end cannot be found ends the record. Never fails on bad
// offsets, indexes or lengths; labels are read through `Map::label`, like
// names, and so fail only where a name would: in a label area that the LBL
// subfile does not hold.
PoiDetails poiDetails(const Map& map, uint32_t offset);

// The text of a number field: two symbols per byte in its low 7 bits,
// a × 11 + b, each a digit or, as 10, a dash; the dashes that pad its end
// are not part of it. Empty when the low 7 bits of a byte are above 120.
std::string poiNumber(const uint8_t* bytes, size_t length);

// A city of the LBL city table: named by a label, or by a point, the
// `point`-th (from 1) indexed point of subdivision `subdivision` (from 1).
struct CityRecord {
    std::string name;
    uint16_t subdivision = 0;
    uint8_t point = 0;
};

// Every city of the table, in table order; records past the table or the
// subfile are left out.
std::vector<CityRecord> cityRecords(const Map& map);
