/*
 * Gives each OpenSSL object a std::unique_ptr that calls the matching free function, so early
 * returns release what was made so far.
 */
#pragma once
// Owning handles of OpenSSL objects.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace zq_opcua::ua::openssl {

// The function is a template argument, so no pointer to it is stored. The wrapper also drops a
// return value, such as the int of BIO_free.
template <auto free_function>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        free_function(p);
    }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

}  // namespace zq_opcua::ua::openssl
