#pragma once
// One fuzz input through the SDP body: parse, encode, parse the encoding
// again, edit. Aborts on any property it finds broken; a malformed input
// must fail with ParseException and keep its text.

#include <cstddef>
#include <cstdint>

void sdpContentsFuzzOne(const std::uint8_t* data, std::size_t size);
