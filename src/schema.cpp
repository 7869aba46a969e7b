// schema.cpp - XML Schemas: compiling, validating, freeing and dumping
// schemas, and the XSD here-document environment.
//
// A schema is compiled from a file name or URL, from a string, or from the
// lines collected in the XSD environment (read only by a call without any
// argument, and emptied by it as the other parse functions empty theirs).
// Every compiler and validator context made here reports through the error
// collector, so schema messages reach XMLERROR also when the library was
// loaded without taking over libxml2's generic messages. They say where, as
// xmllint prints them: "order.xml:12: element price: Schemas validity error
// : ...", "string" standing for a document or schema read from a text.
//
// XMLVALIDATEDOC takes the schema and the document each as a handle or, when
// its kind argument starts with u, as a file name or URL loaded for the one
// call. Handle arguments are checked before anything is loaded, so a bad
// call has done nothing. The answer is one word: libxml2's validation number
// in words, or the word of the step that failed before validation.
//
// XMLDUMPSCHEMA appends to its file and answers, like a file it cannot open,
// a file it cannot write to the end with the name and the system's reason.
//
// Schema handles are recorded under their own kind: a freed schema, or a
// handle of anything else, is refused where a schema is expected.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <iterator>

#include "origin.h"
#include "saving.h"
#include "zarquil.h"

namespace zq {
namespace {

HereBuffer here("XSD");

using SchemaOwner = Owner<xmlSchema, xmlSchemaFree>;
using SchemaParser = Owner<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt>;
using SchemaValidator = Owner<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt>;
using FileOwner = Owner<std::FILE, std::fclose>;

// Words for libxml2's validation numbers, from 0 on. The libxml2 in use
// numbers the same outcomes from XML_SCHEMAV_NOROOT on, in the same order.
constexpr const char* kResultWords[] = {
    "OK",          "NOROOT",       "UNDECLAREDELEM", "NOTTOPLEVEL",    "MISSING",   "WRONGELEM", "NOTYPE",
    "NOROLLBACK",  "ISABSTRACT",   "NOTEMPTY",       "ELEMCONT",       "HAVEDEFAULT", "NOTNILLABLE",
    "EXTRACONTENT", "INVALIDATTR", "INVALIDELEM",    "NOTDETERMINIST", "CONSTRUCT", "INTERNAL",
    "NOTSIMPLE",   "ATTRUNKNOWN",  "ATTRINVALID",    "VALUE",          "FACET",     "nil",       "XXX",
};
constexpr int kResultWordCount = sizeof kResultWords / sizeof kResultWords[0];
constexpr int kLastSharedWord = 23;  // FACET: the last outcome both numberings have

// One schema message, placed as xmllint places it: the file (or "string")
// and line when the node has one, the element, what reports, how bad.
extern "C" void schemaMessage(void*, xmlErrorPtr error) {
    if (!error || !error->message) return;
    try {
        std::string text;
        // libxml2 names a schema compiled from memory "in_memory_buffer".
        bool named = error->file && std::strcmp(error->file, "in_memory_buffer") != 0;
        if (error->file || error->line) {
            text += named ? error->file : "string";
            text += ":" + std::to_string(error->line) + ": ";
        }
        const auto* node = static_cast<const xmlNode*>(error->node);
        if (node && node->type == XML_ELEMENT_NODE && node->name) {
            text += "element ";
            text += sv(node->name);
            text += ": ";
        }
        if (error->domain == XML_FROM_SCHEMASV) text += "Schemas validity ";
        if (error->domain == XML_FROM_SCHEMASP) text += "Schemas parser ";
        text += error->level == XML_ERR_WARNING ? "warning : " : "error : ";
        text += error->message;
        if (text.back() != '\n') text += '\n';
        rxErrorFn(nullptr, "%s", text.c_str());
    } catch (...) {
        rxErrorFn(nullptr, "%s", error->message);  // no room to place it: the message alone
    }
}

// libxml2 takes an int length; a longer text cannot be compiled from memory.
SchemaParser memoryParser(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        rxErrorFn(nullptr, "XMLPARSESCHEMA: the text is longer than 2147483647 bytes\n");
        return nullptr;
    }
    return SchemaParser(xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size())));
}

// Compiles on `parser` with its messages going to the error collector; the
// parser is freed either way.
SchemaOwner compile(SchemaParser parser) {
    if (!parser) return nullptr;
    xmlSchemaSetParserStructuredErrors(parser.get(), schemaMessage, nullptr);
    return SchemaOwner(xmlSchemaParse(parser.get()));
}

}  // namespace

std::string_view schemaResultWord(int rc) {
    if (rc >= 0 && rc < kResultWordCount) return kResultWords[rc];
    if (rc >= XML_SCHEMAV_NOROOT && rc < XML_SCHEMAV_NOROOT + kLastSharedWord) {
        return kResultWords[rc - XML_SCHEMAV_NOROOT + 1];
    }
    return "unknown";
}

unsigned xmlparseschema(Call& call) {
    handles::QuietNodes quiet;  // the schema documents compiled here are nobody's
    std::string name;
    if (!call.fileName(0, name)) return RC_BADCALL;
    origin::Scope scope(name);  // text is the program's
    SchemaOwner schema;
    if (!name.empty()) {
        schema = compile(SchemaParser(xmlSchemaNewParserCtxt(name.c_str())));
    } else if (!call.view(1).empty()) {
        schema = compile(memoryParser(call.view(1)));
    } else if (call.count() == 0 && !here.empty()) {
        // The compiler reads the text where it lies: emptied only after.
        schema = compile(memoryParser(here.text()));
        here.consume();
    } else {
        rxErrorFn(nullptr, "XMLPARSESCHEMA: no source: no file name, no text, and %s\n",
                  call.count() == 0 ? "the XSD environment has collected no lines" : "the environment is read only without arguments");
    }
    if (!schema) return call.zero();
    std::string handle = handles::record(schema.get(), handles::Schema);
    schema.release();
    return call.text(handle);
}

unsigned xmlvalidatedoc(Call& call) {
    bool schemaFromFile = call.namesFile(2);
    // RELAX NG, DTD and Schematron schemas are validation.cpp's.
    if (!schemaFromFile && handles::find(call.view(0), handles::Grammar).live()) return validateWithGrammar(call);
    bool docFromFile = call.namesFile(3);
    xmlSchemaPtr schema = schemaFromFile ? nullptr : call.schema(0);
    if (!schemaFromFile && !schema) return RC_BADCALL;
    xmlDocPtr doc = docFromFile ? nullptr : call.document(1);
    if (!docFromFile && !doc) return RC_BADCALL;
    std::string schemaName, docName;
    if (schemaFromFile && !call.fileName(0, schemaName)) return RC_BADCALL;
    if (docFromFile && !call.fileName(1, docName)) return RC_BADCALL;

    // What this call loads it frees, and nothing it loads has a handle;
    // validation itself makes and frees no nodes.
    handles::QuietNodes quiet;
    SchemaOwner ownSchema;
    if (schemaFromFile) {
        origin::Scope scope(schemaName);
        SchemaParser parser(xmlSchemaNewParserCtxt(schemaName.c_str()));
        if (!parser) return call.text("BADSCHEMA");
        ownSchema = compile(std::move(parser));
        if (!ownSchema) return call.text("INVALIDSCHEMA");
        schema = ownSchema.get();
    }
    DocOwner ownDoc;
    if (docFromFile) {
        origin::Scope scope(docName);
        ownDoc.reset(xmlReadFile(docName.c_str(), nullptr, XML_PARSE_COMPACT));
        if (!ownDoc) return call.text("BADDOC");
        doc = ownDoc.get();
    }
    // Another thread's call may have run while a load waited on the network.
    if (!schemaFromFile && call.schema(0) != schema) return RC_BADCALL;
    if (!docFromFile && call.document(1) != doc) return RC_BADCALL;
    SchemaValidator validator(xmlSchemaNewValidCtxt(schema));
    if (!validator) return call.zero();
    xmlSchemaSetValidStructuredErrors(validator.get(), schemaMessage, nullptr);
    int rc = xmlSchemaValidateDoc(validator.get(), doc);
    return call.text(schemaResultWord(rc));
}

// RELAX NG, DTD and Schematron schemas are freed here too.
unsigned xmlfreeschema(Call& call) {
    constexpr unsigned kinds = handles::Schema | handles::Grammar;
    auto check = [&](size_t i) { return call.object(i, kinds, "schema") != nullptr; };
    auto free = [](void* schema) {
        if (freeGrammar(schema)) return;
        handles::forget(schema);
        xmlSchemaFree(static_cast<xmlSchemaPtr>(schema));
    };
    if (!checkAllThenAct(call, 0, kinds, check, free)) return RC_BADCALL;
    return call.empty();
}

unsigned xmldumpschema(Call& call) {
    if (!everyArgument(call, 1, [&](size_t i) { return call.schema(i) != nullptr; })) return RC_BADCALL;
    std::string name;
    if (!saveName(call, 0, name)) return RC_BADCALL;
    // The name, and why it could not be written.
    auto failure = [&](int error) { return call.text(name + ": " + std::strerror(error) + "\n"); };
    FileOwner file(std::fopen(name.c_str(), "a"));
    if (!file) return failure(errno);
    for (size_t i = 1; i < call.count(); ++i) {
        xmlSchemaPtr schema = static_cast<xmlSchemaPtr>(handles::find(call.view(i), handles::Schema).object);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::fprintf(file.get(), "Dump at %04d.%02d.%02d-%02d.%02d.%02d\n", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        xmlSchemaDump(file.get(), schema);
        std::fputs("\n\n", file.get());
    }
    // A full disk shows when the buffered dump is written out at the latest.
    errno = 0;
    bool failed = std::fflush(file.get()) != 0 || std::ferror(file.get());
    int error = errno;
    if (std::fclose(file.release()) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) return failure(error ? error : EIO);
    return call.empty();
}

void xsdinit(int) {
    here.open();
    rexx::registerSubcom("XSD", HereBuffer::hereEnv, &here);
}

void xsdfini(int) { here.close(); }

namespace {
const FunctionRow rows[] = {
    {"XMLPARSESCHEMA", xmlparseschema, 0, 2},
    {"XMLVALIDATEDOC", xmlvalidatedoc, 2, 4},
    {"XMLFREESCHEMA", xmlfreeschema, 0, kAnyCount},
    {"XMLDUMPSCHEMA", xmldumpschema, 2, kAnyCount},
};
}  // namespace
const FunctionRows schemaFunctions{rows, std::size(rows)};

}  // namespace zq
