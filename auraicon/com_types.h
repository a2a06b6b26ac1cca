// The object model libauraicon.so speaks: result codes, class and interface ids, and the three
// interfaces of its objects. Every interface starts with QueryInterface, AddRef and Release;
// an object lives until its last reference is released.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mandra {

using HResult = int32_t;

constexpr HResult kS_OK = 0;
constexpr HResult kS_FALSE = 1;
constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001);
constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002);
constexpr HResult kE_POINTER = static_cast<HResult>(0x80004003);
constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005);
constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
constexpr HResult kCLASS_E_NOAGGREGATION = static_cast<HResult>(0x80040110);
constexpr HResult kCLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111);
constexpr HResult kSELFREG_E_CLASS = static_cast<HResult>(0x80040201);

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const Guid&) const = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidText(const Guid& guid);

constexpr Guid kIconHandlerClassId = {0xBC77B1C7, 0xBE85, 0x11D1, {0x93, 0xF8, 0x00, 0xC0, 0x4F, 0xB9, 0xD9, 0x2C}};
constexpr Guid kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIID_IExtractIconA = {0x000214EB, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// GetIconLocation's flags: the location is no file, never cache it, ask for every file.
constexpr uint32_t kGIL_DONTCACHE = 0x0010;
constexpr uint32_t kGIL_NOTFILENAME = 0x0008;
constexpr uint32_t kGIL_PERINSTANCE = 0x0002;

// An icon as the shell gets it: straight (not premultiplied) RGBA pixels, rows top first.
struct IconImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    bool empty() const { return width <= 0 || height <= 0; }
};

class Unknown {
public:
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~Unknown() = default;
};

class ClassFactory : public Unknown {
public:
    virtual HResult CreateInstance(Unknown* outer, const Guid& iid, void** object) = 0;
    virtual HResult LockServer(bool lock) = 0;

protected:
    ~ClassFactory() = default;
};

class PersistFile : public Unknown {
public:
    virtual HResult GetClassID(Guid* class_id) = 0;
    virtual HResult IsDirty() = 0;
    // The file name in UTF-8, the mode as the shell passes it.
    virtual HResult Load(const char* file_name, uint32_t mode) = 0;
    virtual HResult Save(const char* file_name, bool remember) = 0;
    virtual HResult SaveCompleted(const char* file_name) = 0;
    virtual HResult GetCurFile(char** file_name) = 0;

protected:
    ~PersistFile() = default;
};

class ExtractIcon : public Unknown {
public:
    virtual HResult GetIconLocation(uint32_t flags, char* location, uint32_t location_size, int32_t* index,
                                    uint32_t* out_flags) = 0;
    // size: the large icon's size in the low 16 bits, the small one's in the high 16 bits.
    virtual HResult Extract(const char* location, uint32_t index, IconImage* large, IconImage* small,
                            uint32_t size) = 0;

protected:
    ~ExtractIcon() = default;
};

}  // namespace mandra
