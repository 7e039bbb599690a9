// The associations dialog: which extensions it takes, the order OK stores,
// the name shown, and the edit's upper case and beep when full.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "config/associationsdlg.h"
#include "configtest.h"
#include "router/installedapps.h"

namespace {

// Checks the rules for file extensions in AssociationsModel and the behaviour of CDlgAssociations
// on top of it. SetUp builds two sample records and FillStore recreates them inside a CListeAppli,
// so the tests look up the store's own Writer record by name and edit that one. Edits stay in the
// model or dialog until Store or accept writes them to the record's CustomExtensions.
class Associations : public configtest::ConfigTest {
 protected:
  // The store: Writer (standard DOC, RTF; customized WRI) and Viewer
  // (standard PDF; customized XPS).
  void SetUp() override {
    ConfigTest::SetUp();
    auto writer = std::make_unique<CListeExt>();
    writer->DisplayName = "Writer 2000 - Standard Edition";
    writer->StandardExtensions = {"DOC", "RTF"};
    writer->CustomExtensions = {"WRI"};
    // Taken before the unique_ptr moves into the vector. The pointer stays valid because the move
    // hands over ownership and leaves the record where it is.
    writer_ = writer.get();
    auto viewer = std::make_unique<CListeExt>();
    viewer->DisplayName = "Viewer";
    viewer->StandardExtensions = {"PDF"};
    viewer->CustomExtensions = {"XPS"};
    apps_.push_back(std::move(writer));
    apps_.push_back(std::move(viewer));
  }
  // A store holding the two records (the store owns what it loads; the
  // test fills it through its file).
  void FillStore(CListeAppli* store) {
    for (auto& app : apps_) {
      CListRegInstalles definition;
      definition.DisplayName = app->DisplayName;
      // The first extension goes in without a comma and the loop adds the rest, giving "DOC,RTF".
      // Each sample record therefore needs at least one standard extension.
      definition.ExtensionList = app->StandardExtensions[0];
      for (std::size_t i = 1; i < app->StandardExtensions.size(); ++i)
        definition.ExtensionList += "," + app->StandardExtensions[i];
      definition.Catalogue = {{app->DisplayName, "X.DF2"}};
      ASSERT_EQ(store->AddApplication(definition, 0), 1);
      CListeExt* added = store->FindApplication(app->DisplayName);
      // A definition carries only the standard extensions, so the customized ones are added to the
      // stored record afterwards.
      for (const std::string& e : app->CustomExtensions) added->AddCustomExtension(e);
    }
  }

  std::vector<std::unique_ptr<CListeExt>> apps_;
  CListeExt* writer_ = nullptr;
};

TEST_F(Associations, AddsOnlyAcceptableExtensions) {
  CListeAppli store;
  FillStore(&store);
  CListeExt* writer = store.FindApplication(writer_->DisplayName);
  AssociationsModel model(writer, &store);
  using Add = AssociationsModel::Add;
  // The cases run in order on one model. "rt" is refused as the start of RTF, so letter case is
  // ignored, while "DOT" passes because sharing "DO" with DOC is not enough. PDF and XPS show that
  // both the standard and the customized lists of other applications count.
  const struct {
    const char* extension;
    Add result;
  } cases[] = {
      {"", Add::empty},       {"A.B", Add::refused},   {"A\"", Add::refused},
      {"A|", Add::refused},   {"wri", Add::refused},   // customized already
      {"DO", Add::refused},   // DOC starts with it
      {"rt", Add::refused},   {"DOT", Add::added},     {"PDF", Add::usedElsewhere},
      {"xps", Add::usedElsewhere}, {"ABC", Add::added},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model.AddExtension(c.extension), c.result) << c.extension;
  for (char forbidden : std::string("\"%'()*,+.\\:;<>=[]`|"))
    EXPECT_TRUE(HasForbiddenExtensionCharacter(std::string("A") + forbidden)) << forbidden;
  model.Store();
  // DOT was added before ABC and WRI was there first, so this result shows that the stored list is
  // sorted.
  EXPECT_EQ(writer->CustomExtensions, (std::vector<std::string>{"ABC", "DOT", "WRI"}));
}

TEST_F(Associations, ShowsTheNameUpToTheLastDashAndStoresOnlyAtOk) {
  EXPECT_EQ(AssociationName("Writer 2000 - Standard Edition"), "Writer 2000 ");
  EXPECT_EQ(AssociationName("Viewer"), "Viewer");
  // Only the last dash cuts: "A-B-C" keeps "A-B". The blank before the dash stays, as in "Writer
  // 2000 ".
  EXPECT_EQ(AssociationName("A-B-C"), "A-B");
  CListeAppli store;
  FillStore(&store);
  CListeExt* writer = store.FindApplication(writer_->DisplayName);
  {
    CDlgAssociations dialog;
    dialog.SetApplication(writer, &store);
    EXPECT_EQ(dialog.findChild<QLabel*>("227")->text(), "Writer 2000 ");
    auto* standard = dialog.findChild<QListWidget*>("222");
    EXPECT_FALSE(standard->isEnabled());
    EXPECT_EQ(standard->count(), 2);
    auto* edit = dialog.findChild<QLineEdit*>("229");
    auto* add = dialog.findChild<QPushButton*>("225");
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClicks(edit, "dot");
    EXPECT_EQ(edit->text(), "DOT");  // typed in lower case
    EXPECT_TRUE(add->isEnabled());
    // Three characters fill the edit, so the fourth key is answered with a single beep.
    QTest::keyClick(edit, Qt::Key_X);  // the edit is full
    EXPECT_EQ(configtest::Beeps().load(), 1);
    add->click();
    EXPECT_EQ(edit->text(), "");
    auto* custom = dialog.findChild<QListWidget*>("223");
    ASSERT_EQ(custom->count(), 2);
    EXPECT_EQ(custom->item(0)->text(), "DOT");
    QTest::keyClicks(edit, "pdf");
    add->click();
    EXPECT_EQ(Messages().back(),
              configtest::Shown("This extension is already used for another application."));
    // The refused text stays in the edit, selected, so the next key replaces it.
    EXPECT_EQ(edit->selectedText(), "PDF");
    dialog.reject();  // Cancel changes nothing
  }
  EXPECT_EQ(writer->CustomExtensions, (std::vector<std::string>{"WRI"}));
  // A second dialog on the same record starts from WRI alone, as the cancelled DOT never reached
  // it. This time accept must store even an empty list.
  CDlgAssociations dialog;
  dialog.SetApplication(writer, &store);
  auto* custom = dialog.findChild<QListWidget*>("223");
  auto* remove = dialog.findChild<QPushButton*>("226");
  EXPECT_FALSE(remove->isEnabled());
  custom->item(0)->setSelected(true);
  EXPECT_TRUE(remove->isEnabled());
  QTest::keyClick(custom, Qt::Key_Delete);
  EXPECT_EQ(custom->count(), 0);
  dialog.accept();
  EXPECT_TRUE(writer->CustomExtensions.empty());
}

}  // namespace
