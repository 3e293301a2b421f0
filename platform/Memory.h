#pragma once
// The stages allocate and free picture-sized buffers (256 KB and up) for
// every glyph. The C library would hand that memory back to the system after
// each picture and fault it in again for the next, which costs more than the
// work itself; the program keeps it instead.
void KeepPictureBuffersInHeap();
