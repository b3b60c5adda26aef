// The standard descriptors 0, 1 and 2 as the run needs them: each one that is
// closed when the program starts is opened on /dev/null, so that no file the
// program opens later can take a standard number.
#pragma once

namespace slotput::host {

// Opens each closed descriptor of 0, 1 and 2 on /dev/null (0 for reading, 1
// and 2 for writing). Called first, before anything else is opened.
void open_closed_standard_descriptors();

}  // namespace slotput::host
