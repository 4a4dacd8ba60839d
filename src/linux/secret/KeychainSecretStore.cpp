/*
 * Keeps secrets in the desktop keyring through libsecret, one item for each pair of service and
 * account, where the account is the caller's key. Each operation connects, searches by attributes
 * and then works on the items found, with blocking calls throughout. Locked keyrings are never
 * unlocked: reading reports the secret as unavailable, while writing and removing log a notice and
 * leave the item alone. The small owner types at the top release GLib's references on every return
 * path.
 */
#include "linux/secret/KeychainSecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("services");

// Items of this store carry their schema name too, so other programs' items with the same
// attribute names never match.
const SecretSchema& schema() {
    // Static because libsecret is handed a pointer to it. The entry with the null name ends the
    // attribute list.
    static const SecretSchema s = {
        "app.norvale.mac.GenericPassword",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return s;
}

// These deleters each give back one reference, so a pointer may be wrapped only when the call that
// returned it passed its reference to the caller.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;

struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Owns both the list and a reference to each item in it. A null list is a valid empty one, so it
// may be destroyed unfilled.
struct ItemList {
    GList* list = nullptr;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

// Takes ownership of `error` and logs it; returns false for convenience.
bool logFailure(const char* what, GError* error) {
    log.error("device token store: ", what, ": ", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return false;
}

// Returns null after logging when there is no service, so callers only need to test the pointer.
GRef<SecretService> connect() {
    GError* error = nullptr;
    // Opening a session only negotiates the transfer encryption; it never prompts.
    auto* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        logFailure("no Secret Service answers on the session bus", error);
        return nullptr;
    }
    return GRef<SecretService>(service);
}

std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& service, const std::string& account) {
    // The table has no destroy functions and copies nothing: it borrows the strings of `service`
    // and `account`, which must outlive it.
    std::unique_ptr<GHashTable, HashUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

// Every item of `service` and `account`, locked or not. Never unlocks (that would prompt).
bool search(SecretService* ss, const std::string& service, const std::string& account, ItemList& out) {
    GError* error = nullptr;
    auto attrs = attributes(service, account);
    // SECRET_SEARCH_ALL asks for all matches and not just the first. The flag for loading secrets
    // is not given, so `lookup` loads the secret itself.
    out.list = secret_service_search_sync(ss, &schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &error);
    // Success is judged by `error` and not by the list, because a null list is also the normal
    // answer when nothing matches.
    if (error) return logFailure("searching the keyring failed", error);
    return true;
}

}  // namespace

// Drops the distinction that `lookup` makes: an absent secret and an unreadable one both come back
// empty.
std::optional<Bytes> KeychainSecretStore::data(const std::string& key) { return lookup(key).secret; }

SecretStore::Lookup KeychainSecretStore::lookup(const std::string& key) {
    // A keyring that does not answer, cannot be searched or is locked may well answer a moment later:
    // the token is not known now, which is not the same as no token.
    const Lookup unavailable{std::nullopt, true};
    auto ss = connect();
    if (!ss) return unavailable;
    ItemList items;
    if (!search(ss.get(), service_, key, items)) return unavailable;
    // The search worked and matched nothing, so this is a definite absence and not `unavailable`.
    if (!items.list) return {};
    // If several items match, the first one listed is used, here and in `set`.
    auto* item = SECRET_ITEM(items.list->data);
    if (secret_item_get_locked(item)) {
        log.notice("device token store: the keyring holding the token is locked; the token cannot be read now");
        return unavailable;
    }
    GError* error = nullptr;
    // The item holds no secret until it is loaded, and `secret_item_get_secret` would return null
    // without this step.
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
        logFailure("reading a token failed", error);
        return unavailable;
    }
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return unavailable;
    gsize length = 0;
    // `bytes` belongs to `value`, so it is copied into the result before `value` is released. The
    // explicit length keeps zero bytes inside a secret intact.
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes) return unavailable;
    auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
    return {Bytes(begin, begin + length), false};
}

// Updates the matching item if there is one, else creates it in the default keyring. False means
// that nothing was stored, and the reason has been logged.
bool KeychainSecretStore::set(ByteView secret, const std::string& key) {
    auto ss = connect();
    if (!ss) return false;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(
        reinterpret_cast<const gchar*>(secret.data()), gssize(secret.size()), "application/octet-stream"));

    ItemList items;
    if (!search(ss.get(), service_, key, items)) return false;
    if (items.list) {
        // Update in place: the item keeps its label and its place.
        auto* item = SECRET_ITEM(items.list->data);
        if (secret_item_get_locked(item)) {
            log.notice("device token store: the keyring holding the token is locked; the token is not stored");
            return false;
        }
        GError* error = nullptr;
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error))
            return logFailure("updating a token failed", error);
        return true;
    }

    // One `error` serves both calls below. That works because the function returns if the first
    // one sets it, so it is still null for the second.
    GError* error = nullptr;
    GRef<SecretCollection> collection(
        secret_collection_for_alias_sync(ss.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return logFailure("finding the default keyring failed", error);
    // No error and no collection means that the default alias points to no keyring, which is told
    // apart from a failed call.
    if (!collection) {
        log.notice("device token store: there is no default keyring; the token is not stored");
        return false;
    }
    // Creating an item in a locked keyring would need an unlock prompt, so the write is given up
    // instead.
    if (secret_collection_get_locked(collection.get())) {
        log.notice("device token store: the default keyring is locked; the token is not stored");
        return false;
    }
    auto attrs = attributes(service_, key);
    // CREATE_NONE does not replace an item with equal attributes; the search above has already
    // found that there is none.
    GRef<SecretItem> created(secret_item_create_sync(collection.get(), &schema(), attrs.get(), label_.c_str(),
                                                     value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!created) return logFailure("adding a token failed", error);
    return true;
}

// Removes every match, not just the first. A locked item or a failed deletion is logged and the
// loop goes on, so the caller is not told whether anything is left.
void KeychainSecretStore::remove(const std::string& key) {
    auto ss = connect();
    if (!ss) return;
    ItemList items;
    if (!search(ss.get(), service_, key, items)) return;
    for (GList* l = items.list; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item)) {
            log.notice("device token store: the keyring holding a token is locked; it is not removed");
            continue;
        }
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error)) logFailure("removing a token failed", error);
    }
}

// Empty optional means the keyring could not be asked; an empty vector means it holds no items of
// this service.
std::optional<std::vector<std::string>> KeychainSecretStore::keys() {
    auto ss = connect();
    if (!ss) return std::nullopt;
    // Only the service is given, so items match whatever their account is.
    std::unique_ptr<GHashTable, HashUnref> attrs(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    GError* error = nullptr;
    ItemList items;
    // Attributes are readable on locked items too, so listing never prompts.
    items.list = secret_service_search_sync(ss.get(), &schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        logFailure("searching the keyring failed", error);
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (GList* l = items.list; l; l = l->next) {
        std::unique_ptr<GHashTable, HashUnref> found(secret_item_get_attributes(static_cast<SecretItem*>(l->data)));
        if (!found) continue;
        // The name belongs to `found`, which is freed at the end of this pass, so it is copied
        // into `out`. Items without an account are skipped, and two items with the same account
        // give the key twice.
        if (auto* account = static_cast<const char*>(g_hash_table_lookup(found.get(), "account"))) out.emplace_back(account);
    }
    return out;
}

}  // namespace norvale
