// designstore: design elements and access control of the stand-in's
// databases, and templates built from a text listing.
//
// Access control: ACL.INI beside DATABASE.INI,
//
//   [ACL]
//   Default=6              the level of every user not named
//   ADMIN/ACME=5           a user, named by AclName
//
// Levels as Notes numbers them: 0 no access, 1 depositor, 2 reader,
// 3 author, 4 editor, 5 designer, 6 manager.  A database without ACL.INI,
// or without a Default line, gives Manager: it is a local database that no
// one has restricted.
//
// A listing (one template's design):
//
//   # a comment
//   title Corvane Address Book
//   form CRPersonOptions        an element: form (class 4), view (8),
//     $Fields=CROutCheck,...    agent (0x0200); indented lines are its
//   view CRProfileView          items, name=value
//   agent (SetDefaultCorvaneOptions)
//
// Every element becomes a design note whose "$Title" item is its name.
#pragma once

#include <string>
#include <vector>

#include "outside/notes/notestore.h"

namespace notesstandin {

constexpr int kClassForm = 4;
constexpr int kClassView = 8;
constexpr int kClassAgent = 0x0200;
constexpr int kAccessDesigner = 5;
constexpr int kAccessManager = 6;

// A user's or server's name as the ACL and the server list compare it: its
// components without "CN=", "OU=", "O=" labels, upper case
// ("CN=Admin/O=Acme" is "ADMIN/ACME").
std::string AclName(const std::string& name);
// The level the ACL gives `user` ("" is nobody in particular: Default).
int AccessLevel(const std::string& database, const std::string& user);
// Sets a user's level; "-Default-" (or "Default") sets the default level.
bool SetAccessLevel(const std::string& database, const std::string& user, int level);

struct DesignListing {
  std::string title;
  std::vector<Note> elements;
};
// False with the line and the reason when the listing is malformed.
bool ReadDesignListing(const std::string& path, DesignListing* listing, std::string* error);
// A new database at `directory` holding the listing's elements; refuses a
// directory that is a database already.
bool BuildTemplate(const std::string& directory, const std::string& listingPath,
                   std::string* error);

// The verbs "template" and "acl" of notes-standin (standin_design.cpp):
// 0 done, 1 failed (the reason on standard error), 2 bad arguments.
int BuildTemplateCommand(const std::string& directory, const std::string& listingPath);
int SetAclCommand(const std::string& directory, const std::string& user, const std::string& level);

}  // namespace notesstandin
