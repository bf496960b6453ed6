#include "ui/UiTemplateKinds.h"

#include "platform/engine/Template.h"
#include "platform/engine/Ui.h"
#include "ui/CommonButton.h"
#include "ui/DynamicScrollView.h"
#include "ui/LoaderRotation.h"
#include "ui/QelHFillBar.h"
#include "ui/QelUIManager.h"
#include "ui/QelUIWidget.h"

namespace qel {

namespace e = qel::engine;

namespace {

template <class C>
void Kind(const char* name, std::vector<e::TemplateField> fields) {
  if (!e::ComponentKinds::IsRegistered(name)) e::ComponentKinds::Register<C>(name, std::move(fields));
}

[[maybe_unused]] const bool kRegistered = (RegisterUiTemplateKinds(), true);

}  // namespace

void RegisterUiTemplateKinds() {
  static const bool done = [] {
    QelUIManager::RegisterKind();  // the widgets, panels and canvas kinds too
    DynamicScrollView::RegisterKinds();
    using D = DynamicScrollView;
    Kind<D>("DynamicScrollView", {e::TemplateMember("prefab", &D::prefab), e::TemplateMember("itemWidth", &D::itemWidth),
                                  e::TemplateMember("itemHeight", &D::itemHeight),
                                  e::TemplateMember("ySpacing", &D::ySpacing), e::TemplateMember("xSpacing", &D::xSpacing),
                                  e::TemplateMember("xStartOffset", &D::xStartOffset),
                                  e::TemplateMember("alignCenter", &D::alignCenter),
                                  e::TemplateMember("AddWidth", &D::AddWidth),
                                  e::TemplateMember("additionalRender", &D::additionalRender)});
    Kind<e::ScrollRect>("ScrollRect", {e::TemplateMember("content", &e::ScrollRect::content),
                                       e::TemplateMember("horizontal", &e::ScrollRect::horizontal),
                                       e::TemplateMember("vertical", &e::ScrollRect::vertical),
                                       e::TemplateMember("normalizedPosition", &e::ScrollRect::normalizedPosition)});
    Kind<CommonButton>(
        "CommonButton",
        {e::TemplateMember("mLabel", &CommonButton::mLabel),
         e::TemplateSetter<CommonButton, e::Ref<e::Button>>(
             "button", [](CommonButton& b, e::Ref<e::Button> button) { b.SetButton(std::move(button)); }),
         e::TemplateSetter<CommonButton, e::Ref<e::RectTransform>>(
             "clicker", [](CommonButton& b, e::Ref<e::RectTransform> clicker) { b.SetClicker(std::move(clicker)); })});
    Kind<LoaderRotation>("LoaderRotation", {e::TemplateMember("rotateSpeed", &LoaderRotation::rotateSpeed)});
    Kind<QelHFillBar>("QelHFillBar", {e::TemplateMember("mBackground", &QelHFillBar::mBackground),
                                      e::TemplateMember("mFill", &QelHFillBar::mFill)});
    return true;
  }();
  (void)done;
}

}  // namespace qel
