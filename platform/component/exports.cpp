// The library's three exported factories.
#include "platform/component/fontlist.h"
#include "platform/component/imagetopdf.h"
#include "platform/component/pdfcomponent.h"
#include "platform/component/textutil.h"

namespace {

using namespace ZarixComponent;

// Holds no data, so one object can serve every caller of its factory.
class ConvertComponent final : public IConvertComponent {
public:
    int ImageToPdf(const wchar_t* imagePath, const wchar_t* pdfPath) override {
        if (!imagePath || !pdfPath) return kBadArgument;
        return platform::component::ImageToPdf(platform::component::Utf8Of(imagePath),
                                               platform::component::Utf8Of(pdfPath));
    }
};

class UtilComponent final : public IUtilComponent {
public:
    // Names are added behind whatever the caller's list already holds; a null list is ignored.
    void GetFontList(IZarixVector<std::wstring>* fonts) override {
        if (!fonts) return;
        for (const std::wstring& name : platform::component::ListFontFamilies()) fonts->push_back(name);
    }
};

}  // namespace

extern "C" {

// Each call allocates a new component, which belongs to the caller, unlike the objects of the
// other two factories.
__attribute__((visibility("default"))) ZarixComponent::IPDFComponent* ZarixPDFComponentCreate() {
    return new platform::component::PdfComponent();
}

// Returns the same static object on each call, built on the first one. Callers must not delete it.
__attribute__((visibility("default"))) ZarixComponent::IConvertComponent* ZarixConvertComponentCreate() {
    static ConvertComponent component;
    return &component;
}

__attribute__((visibility("default"))) ZarixComponent::IUtilComponent* ZarixUtilComponentCreate() {
    static UtilComponent component;
    return &component;
}
}
