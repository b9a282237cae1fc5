#pragma once

// The root of objects handed between threads and subsystems as untyped payloads (message
// results, job payloads). Only a virtual destructor: ownership is always stated by the owner.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};
