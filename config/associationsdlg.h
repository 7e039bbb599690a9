// associationsdlg: the "Configure associations" dialog (CDlgAssociations)
// for one installed application: its standard extensions, shown only, and
// its customized extensions, which the administrator adds and deletes.
//
//   CDlgAssociations dialog(parent);
//   dialog.SetApplication(record, &store);
//   if (dialog.DoModal() == mgw32::kDialogOk) ...   // record updated
//
// The logic (AssociationsModel) holds the two lists.  Add: an empty text
// does nothing; a text with one of the characters "%'()*,+.\:;<>=[]`| or
// the double quote, one already customized (case ignored), or one that
// starts a standard extension (case ignored) is refused with a beep; one
// listed by another installed application is refused with message 18.  OK
// replaces the record's customized list by the dialog's, in alphabetical
// order; Cancel changes nothing.  The store itself is written only by the
// Applications page's OK.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "mgw32/dialogresult.h"

class CListeAppli;
class CListeExt;
class QLineEdit;
class QListWidget;
class QPushButton;

class AssociationsModel {
 public:
  enum class Add { empty, refused, usedElsewhere, added };
  AssociationsModel(CListeExt* application, const CListeAppli* store);

  Add AddExtension(const std::string& extension);
  void DeleteExtensions(const std::vector<std::string>& extensions);
  // Writes the customized list into the record.
  void Store();

  const std::vector<std::string>& Standard() const { return standard_; }
  const std::vector<std::string>& Custom() const { return custom_; }

 private:
  CListeExt* application_;
  const CListeAppli* store_;
  std::vector<std::string> standard_;
  std::vector<std::string> custom_;  // kept sorted
};

// The display name up to its last "-" (the whole name without one).
std::string AssociationName(const std::string& displayName);
// Whether the text holds a character an extension may not contain.
bool HasForbiddenExtensionCharacter(const std::string& text);

class CDlgAssociations : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgAssociations(QWidget* parent = nullptr);
  ~CDlgAssociations() override;
  void SetApplication(CListeExt* application, CListeAppli* store);
  int DoModal();
  void OnInitDialog();
  void AddExtension();
  void DeleteExtensions();
  void accept() override;  // OnOK

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refill();
  void UpdateButtons();

  CListeExt* application_ = nullptr;
  CListeAppli* store_ = nullptr;
  AssociationsModel* model_ = nullptr;
  QListWidget* standard_ = nullptr;
  QListWidget* custom_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* help_ = nullptr;
  class QLabel* name_ = nullptr;
};
