#pragma once
// Whether the user's screen is locked: logind's LockedHint of our session when logind knows the
// session, else the session screen saver's GetActive; false when neither answers.
namespace norvale {

class LoginSession {
public:
    static bool isScreenLocked();
};

}  // namespace norvale
