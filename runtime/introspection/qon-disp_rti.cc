/*
 * Prints the tree of run-time type information of a design, with nesting shown by indentation and
 * with the current values of its objects. The option handler sets a flag, and disp_all, installed
 * through the hooks, tests it and starts the walk at the top node. From there disp_rti picks a
 * printer by node kind, and the printers of blocks, generates and instances come back to it for
 * what they contain. An rti_context goes down with the recursion and pairs a storage base with the
 * block it belongs to. Printers of objects resolve their locations against it, so each level must
 * set it before showing its children.
 */
#include "qon-disp_rti.hh"

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-rtis.hh"
#include "qon-rtis_utils.hh"

namespace qon::disp_rti {

using namespace rtis_addr;

// Set by disp_rti_option and tested by disp_all, so the option has to be handled before the dump
// is due.
bool disp_rti_flag = false;

// The initialiser is positional, so each function must stay in its slot when the struct changes.
// The object is registered by address and therefore lives at namespace scope.
const hooks::hooks_type disp_rti_hooks = {
    "dump-rti: implement --dump-rti", disp_rti_option, disp_rti_help, nullptr, disp_all, nullptr,
};

// The whole text must match: "--dump-rti=x" isn't accepted and leaves the flag alone.
bool disp_rti_option(std::string_view option) {
  if (option != "--dump-rti")
    return false;
  disp_rti_flag = true;
  return true;
}

void disp_rti_help() { astdio::put_line(" --dump-rti         dump Run Time Information"); }

void register_module() { hooks::register_hooks(&disp_rti_hooks); }

namespace {

// Also used for array, record and protected nodes, so it depends on their name sitting where the
// scalar struct has it.
const char* type_name(zelk_rti_access t) { return as<zelk_rtin_type_scalar>(t)->name; }

void line_start(zelk_rti_access rti, int32_t indent) {
  disp_indent(indent);
  disp_kind(rti->kind);
}

// The head of a declaration's line: its indentation and kind, then ": " and its name.
void decl_start(zelk_rti_access rti, int32_t indent, const char* name) {
  line_start(rti, indent);
  astdio::put(": ");
  disp_name(name);
}

void disp_block(zelk_rti_access rti, rti_context ctx, int32_t indent);

void disp_block_line(zelk_rti_access rti, int32_t indent) {
  auto blk = as<zelk_rtin_block>(rti);
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(", ");
  disp_linecol(blk->linecol);
  astdio::put(": ");
  disp_name(blk->name);
  astdio::new_line();
}

void disp_block(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto blk = as<zelk_rtin_block>(rti);
  disp_block_line(rti, indent);
  // Only these four kinds are read as zelk_rtin_block_filename; the other blocks go without a file
  // name.
  switch (rti->kind) {
    case ZELK_RTIK_PACKAGE:
    case ZELK_RTIK_PACKAGE_BODY:
    case ZELK_RTIK_ENTITY:
    case ZELK_RTIK_ARCHITECTURE:
      disp_indent(indent);
      astdio::put(" filename: ");
      disp_name(as<zelk_rtin_block_filename>(rti)->filename);
      astdio::new_line();
      break;
    default:
      break;
  }
  switch (rti->kind) {
    case ZELK_RTIK_ARCHITECTURE:
      // The parent is shown first, in the context the architecture itself received, before the
      // architecture's own offset is applied.
      if (blk->parent != nullptr)
        disp_rti(blk->parent, ctx, indent + 1);
      [[fallthrough]];
    case ZELK_RTIK_PACKAGE:
    case ZELK_RTIK_PACKAGE_BODY:
    case ZELK_RTIK_ENTITY:
    case ZELK_RTIK_PROCESS:
    case ZELK_RTIK_BLOCK:
      // The children's locations are relative to this block's frame, so the base moves by blk->loc
      // and the block becomes rti. With the old context their objects would be looked up in the
      // wrong storage.
      disp_rti_arr(blk->nbr_child, blk->children, {add(ctx.base, blk->loc), rti}, indent + 1);
      break;
    // The generate statement that called disp_block has already set the context to the body's
    // frame, so it is passed on as it is.
    case ZELK_RTIK_GENERATE_BODY:
      disp_rti_arr(blk->nbr_child, blk->children, ctx, indent + 1);
      break;
    case ZELK_RTIK_IF_GENERATE:
    case ZELK_RTIK_CASE_GENERATE: {
      rti_context body = get_if_case_generate_child(ctx, rti);
      // When both members are null there is no body to show, and the statement's own line is all
      // that is printed.
      if (body.base != nullptr || body.block != nullptr)
        disp_block(body.block, body, indent + 1);
      break;
    }
    default:
      errors::internal_error("disp_block");
  }
}

void disp_for_generate(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto gen = as<zelk_rtin_generate>(rti);
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(", ");
  disp_linecol(gen->linecol);
  astdio::put(": ");
  disp_name(gen->name);
  astdio::new_line();
  // The enclosing frame holds a pointer to the iterations at gen->loc, not the iterations
  // themselves, hence the extra read.
  char* body = *static_cast<char**>(add(ctx.base, gen->loc));
  // Not elaborated yet: no iteration to show.
  if (body == nullptr)
    return;
  uint32_t len = get_for_generate_length(rti, ctx);
  // Iterations lie gen->size bytes apart: with size 64 and length 3 the bases are body, body + 64
  // and body + 128. Each one gets its own context, so the same declarations show that iteration's
  // objects.
  for (uint32_t i = 0; i < len; i++, body += gen->size)
    disp_block(gen->child, {body, gen->child}, indent + 1);
}

void disp_obj_header(zelk_rti_access rti, int32_t indent) {
  auto obj = as<zelk_rtin_object>(rti);
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(", ");
  disp_linecol(obj->linecol);
  astdio::put("; ");
  disp_name(obj->name);
  astdio::put(": ");
}

void disp_object(zelk_rti_access rti, bool is_sig, rti_context ctx, int32_t indent) {
  auto obj = as<zelk_rtin_object>(rti);
  disp_obj_header(rti, indent);
  // For an unconstrained array this is the address of a fat pointer and not of the data. The type
  // text takes it as it is because it reads the bounds word itself, while the value needs
  // object_to_base_bounds to separate data and bounds first.
  void* storage = loc_to_addr(rti->depth, obj->loc, ctx);
  disp_subtype_indication(obj->obj_type, ctx, storage);
  astdio::put(" := ");
  rtis_utils::base_bounds bb = rtis_utils::object_to_base_bounds(obj->obj_type, storage);
  // is_sig tells disp_value whether the storage holds signal pointers or the values themselves; a
  // wrong flag would make it follow a value as if it were a pointer.
  disp_value(std_output::stream(), obj->obj_type, ctx, bb.base, bb.bounds, is_sig);
  astdio::new_line();
}

void disp_psl_header(zelk_rti_access rti, int32_t indent) {
  auto d = as<zelk_rtin_psl_directive>(rti);
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(", ");
  disp_linecol(d->linecol);
  astdio::put("; ");
  disp_name(d->name);
  astdio::put(": ");
}

// The count is read from the directive's storage as an unsigned 32-bit number at the moment of the
// dump.
void disp_psl_directive(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto d = as<zelk_rtin_psl_directive>(rti);
  disp_psl_header(rti, indent);
  astdio::put("count = ");
  astdio::put_u32(std_output::stream(), *static_cast<const uint32_t*>(loc_to_addr(rti->depth, d->loc, ctx)));
  astdio::new_line();
}

// The state is a single byte, shown as T when it isn't 0. Reading it with the width of the count
// in disp_psl_directive would take in the bytes next to it.
void disp_psl_endpoint(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto d = as<zelk_rtin_psl_directive>(rti);
  disp_psl_header(rti, indent);
  astdio::put("endpoint = ");
  astdio::put(*static_cast<const uint8_t*>(loc_to_addr(rti->depth, d->loc, ctx)) != 0 ? 'T' : 'F');
  astdio::new_line();
}

void disp_attribute(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto obj = as<zelk_rtin_object>(rti);
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put("; ");
  disp_name(obj->name);
  astdio::put(": ");
  // No storage is given, so an unconstrained type appears without bounds.
  disp_subtype_indication(obj->obj_type, ctx, nullptr);
  astdio::new_line();
}

void disp_component(zelk_rti_access rti, int32_t indent) {
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(": ");
  disp_name(as<zelk_rtin_component>(rti)->name);
  astdio::new_line();
}

void disp_instance(zelk_rti_access rti, void* base, int32_t indent) {
  auto inst = as<zelk_rtin_instance>(rti);
  line_start(rti, indent);
  astdio::put(", ");
  disp_linecol(inst->linecol);
  astdio::put(": ");
  disp_name(inst->name);
  astdio::new_line();
  // The link is part of the enclosing block's frame, so base must be that block's and not the
  // instance's own.
  auto link = static_cast<zelk_component_link_type*>(add(base, inst->loc));
  void* child = link->instance;
  // Without a component the unit goes one level below the instance. With one, an instance at
  // indent 2 puts the component at 3, the component's children at 4 and the unit at 5.
  int32_t unit_indent = indent + 1;
  zelk_rti_access unit = inst->instance;
  if (unit != nullptr && unit->kind == ZELK_RTIK_COMPONENT) {
    auto comp = as<zelk_rtin_component>(unit);
    decl_start(unit, indent + 1, comp->name);
    astdio::new_line();
    // The component's children are located relative to the link, which is why it serves as their
    // base.
    disp_rti_arr(comp->nbr_child, comp->children, {link, unit}, indent + 2);
    unit_indent = indent + 3;
  }
  // A null child means that no unit hangs below this instance, and the output ends with what is
  // already printed.
  if (child != nullptr) {
    // The unit's storage starts with a link that names its node, so what is shown comes from the
    // elaborated design and not from the instance's declaration.
    zelk_rti_access arch = static_cast<const zelk_entity_link_type*>(child)->rti;
    disp_rti(arch, {child, arch}, unit_indent);
  }
}

void disp_type_enum_decl(zelk_rti_access rti, int32_t indent) {
  auto e = as<zelk_rtin_type_enum>(rti);
  decl_start(rti, indent, e->name);
  astdio::put(" is (");
  for (uint32_t i = 0; i < e->nbr; i++) {
    if (i != 0)
      astdio::put(", ");
    disp_name(e->names[i]);
  }
  astdio::put(')');
  astdio::new_line();
}

// A subtype that declares the type itself prints its range straight after "is", while one that
// narrows another type first names that type, followed by " range ".
void disp_subtype_scalar_decl(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto st = as<zelk_rtin_subtype_scalar>(rti);
  zelk_rti_access base = st->basetype;
  line_start(rti, indent);
  disp_depth(rti->depth);
  astdio::put(": ");
  disp_name(st->name);
  astdio::put(" is ");
  // The declaration of a scalar type is the subtype that shares its name (the same string).
  bool own_type = st->name == type_name(base);
  switch (base->kind) {
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_F64:
    case ZELK_RTIK_TYPE_P32:
    case ZELK_RTIK_TYPE_P64:
      if (!own_type) {
        disp_name(type_name(base));
        astdio::put(" range ");
      }
      disp_subtype_scalar_range(std_output::stream(), rti, ctx);
      break;
    default:
      disp_subtype_indication(rti, ctx, nullptr);
      break;
  }
  astdio::new_line();
  // The units belong to the type's declaration, so they are listed there and not again under each
  // subtype of it.
  if (own_type && (base->kind == ZELK_RTIK_TYPE_P32 || base->kind == ZELK_RTIK_TYPE_P64)) {
    auto phys = as<zelk_rtin_type_physical>(base);
    for (uint32_t i = 0; i < phys->nbr; i++) {
      zelk_rti_access u = phys->units[i];
      // A unit's value is either held in the node or reached through an address. In the second
      // case the width must follow the base type, since a 64-bit read for P32 would run past the
      // value. Both widths end up in an int64_t for printing.
      int64_t value;
      if (u->kind == ZELK_RTIK_UNIT64)
        value = as<zelk_rtin_unit64>(u)->value;
      else if (u->kind == ZELK_RTIK_UNITPTR && base->kind == ZELK_RTIK_TYPE_P32)
        value = *static_cast<const int32_t*>(as<zelk_rtin_unitptr>(u)->addr);
      else if (u->kind == ZELK_RTIK_UNITPTR && base->kind == ZELK_RTIK_TYPE_P64)
        value = *static_cast<const int64_t*>(as<zelk_rtin_unitptr>(u)->addr);
      else
        errors::internal_error("disp_rti.subtype.scalar_decl(P32/P64)");
      decl_start(u, indent + 1, rtis_utils::get_physical_unit_name(u));
      astdio::put(" = ");
      astdio::put_i64(std_output::stream(), value);
      astdio::new_line();
    }
  }
}

void disp_type_array_decl(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto arr = as<zelk_rtin_type_array>(rti);
  decl_start(rti, indent, arr->name);
  astdio::put(" is array (");
  for (uint32_t d = 0; d < arr->nbr_dim; d++) {
    if (d != 0)
      astdio::put(", ");
    // The node of an unconstrained array names its index types but holds no ranges, hence the "<>"
    // after each of them.
    disp_subtype_indication(arr->indexes[d], ctx, nullptr);
    astdio::put(" range <>");
  }
  astdio::put(") of ");
  disp_subtype_indication(arr->element, ctx, nullptr);
  astdio::new_line();
}

void disp_subtype_array_decl(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto st = as<zelk_rtin_subtype_composite>(rti);
  auto base = as<zelk_rtin_type_array>(st->basetype);
  decl_start(rti, indent, st->name);
  astdio::put(" is ");
  const void* layout = loc_to_addr(rti->depth, st->layout, ctx);
  disp_type_array_name(base, array_layout_to_bounds(layout));
  // A named base type shows its element type in its own declaration. An anonymous one has no name
  // to look up, so the element type is added here.
  if (rti_anonymous_type(st->basetype)) {
    astdio::put(" of ");
    disp_subtype_indication(base->element, ctx, nullptr);
  }
  astdio::new_line();
}

// No context is needed, as there are no ranges to locate.
void disp_subtype_unbounded_array_decl(zelk_rti_access rti, int32_t indent) {
  auto st = as<zelk_rtin_subtype_composite>(rti);
  decl_start(rti, indent, st->name);
  astdio::put(" is ");
  disp_name(type_name(st->basetype));
  astdio::new_line();
}

void disp_type_file_or_access(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto fa = as<zelk_rtin_type_fileacc>(rti);
  decl_start(rti, indent, fa->name);
  astdio::put(" is ");
  if (rti->kind == ZELK_RTIK_TYPE_ACCESS)
    astdio::put("access ");
  else if (rti->kind == ZELK_RTIK_TYPE_FILE)
    astdio::put("file ");
  else
    astdio::put("?? ");
  disp_subtype_indication(fa->base, ctx, nullptr);
  astdio::new_line();
}

// Elements are described by type only. Their values appear where an object of the record type is
// displayed.
void disp_type_record(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto rec = as<zelk_rtin_type_record>(rti);
  decl_start(rti, indent, rec->name);
  astdio::put(" is record");
  astdio::new_line();
  for (uint32_t i = 0; i < rec->nbrel; i++) {
    auto el = as<zelk_rtin_element>(rec->elements[i]);
    decl_start(rec->elements[i], indent + 1, el->name);
    astdio::put(": ");
    disp_subtype_indication(el->eltype, ctx, nullptr);
    astdio::new_line();
  }
}

void disp_subtype_record_decl(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  auto st = as<zelk_rtin_subtype_composite>(rti);
  decl_start(rti, indent, st->name);
  astdio::put(" is ");
  disp_name(type_name(st->basetype));
  // Only the constrained subtype has its layout read for bounds; the unbounded one ends after the
  // name of its base.
  if (rti->kind == ZELK_RTIK_SUBTYPE_RECORD)
    disp_type_record_bounds(as<zelk_rtin_type_record>(st->basetype), loc_to_addr(rti->depth, st->layout, ctx));
  astdio::new_line();
}

void disp_type_protected(zelk_rti_access rti, int32_t indent) {
  decl_start(rti, indent, type_name(rti));
  astdio::put(" is protected");
  astdio::new_line();
}

}  // namespace

void disp_rti(zelk_rti_access rti, rti_context ctx, int32_t indent) {
  // Accepting null lets callers pass a parent without testing it, as the package body case and
  // disp_all do.
  if (rti == nullptr)
    return;
  switch (rti->kind) {
    case ZELK_RTIK_PACKAGE:
    case ZELK_RTIK_ENTITY:
    case ZELK_RTIK_ARCHITECTURE:
    case ZELK_RTIK_PROCESS:
    case ZELK_RTIK_BLOCK:
    case ZELK_RTIK_IF_GENERATE:
    case ZELK_RTIK_CASE_GENERATE:
      disp_block(rti, ctx, indent);
      break;
    case ZELK_RTIK_PACKAGE_BODY:
      // The package is printed first and at the same indent, so its body follows it instead of
      // being nested in it.
      disp_rti(as<zelk_rtin_block>(rti)->parent, ctx, indent);
      disp_block(rti, ctx, indent);
      break;
    case ZELK_RTIK_FOR_GENERATE:
      disp_for_generate(rti, ctx, indent);
      break;
    case ZELK_RTIK_CONSTANT:
    case ZELK_RTIK_ITERATOR:
    case ZELK_RTIK_VARIABLE:
    case ZELK_RTIK_FILE:
    case ZELK_RTIK_GENERIC:
      disp_object(rti, false, ctx, indent);
      break;
    // Objects of these kinds are stored as signal pointers, hence the true passed on; the value
    // shown is the one in the signal's value_storage.
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_PORT:
    case ZELK_RTIK_GUARD:
    case ZELK_RTIK_ATTRIBUTE_TRANSACTION:
    case ZELK_RTIK_ATTRIBUTE_QUIET:
    case ZELK_RTIK_ATTRIBUTE_STABLE:
      disp_object(rti, true, ctx, indent);
      break;
    case ZELK_RTIK_INSTANCE:
      // An instance needs just the storage base, because it builds new contexts for the component
      // and the unit below it.
      disp_instance(rti, ctx.base, indent);
      break;
    case ZELK_RTIK_COMPONENT:
      disp_component(rti, indent);
      break;
    case ZELK_RTIK_ATTRIBUTE:
      disp_attribute(rti, ctx, indent);
      break;
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
      disp_type_enum_decl(rti, indent);
      break;
    case ZELK_RTIK_SUBTYPE_SCALAR:
      disp_subtype_scalar_decl(rti, ctx, indent);
      break;
    case ZELK_RTIK_TYPE_ARRAY:
      disp_type_array_decl(rti, ctx, indent);
      break;
    case ZELK_RTIK_SUBTYPE_ARRAY:
      disp_subtype_array_decl(rti, ctx, indent);
      break;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
      disp_subtype_unbounded_array_decl(rti, indent);
      break;
    case ZELK_RTIK_TYPE_ACCESS:
    case ZELK_RTIK_TYPE_FILE:
      disp_type_file_or_access(rti, ctx, indent);
      break;
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
      disp_type_record(rti, ctx, indent);
      break;
    case ZELK_RTIK_SUBTYPE_RECORD:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
      disp_subtype_record_decl(rti, ctx, indent);
      break;
    case ZELK_RTIK_TYPE_PROTECTED:
      disp_type_protected(rti, indent);
      break;
    case ZELK_RTIK_PSL_ASSERT:
    case ZELK_RTIK_PSL_ASSUME:
    case ZELK_RTIK_PSL_COVER:
      disp_psl_directive(rti, ctx, indent);
      break;
    case ZELK_RTIK_PSL_ENDPOINT:
      disp_psl_endpoint(rti, ctx, indent);
      break;
    // A kind without a printer takes one line marked with "?", and the walk goes on with the next
    // node.
    default:
      disp_indent(indent);
      disp_kind(rti->kind);
      astdio::put(" ? ");
      astdio::new_line();
      break;
  }
}

// ctx is passed by value, so siblings all start from the same context whatever the printing of one
// of them does with its copy.
void disp_rti_arr(uint32_t nbr, const zelk_rti_access* rtis, rti_context ctx, int32_t indent) {
  for (uint32_t i = 0; i < nbr; i++)
    disp_rti(rtis[i], ctx, indent);
}

void disp_all() {
  if (!disp_rti_flag)
    return;
  astdio::put("DISP_RTI.Disp_All: ");
  disp_kind(rtis::zelk_rti_top.common.kind);
  astdio::new_line();
  // The top node's parent serves as the block here and is itself displayed last, so its contents
  // and the top's children are resolved from the same base.
  rti_context ctx{__zelk_rti_top_instance, rtis::zelk_rti_top.parent};
  disp_rti_arr(rtis::zelk_rti_top.nbr_child, rtis::zelk_rti_top.children, ctx, 0);
  disp_rti(rtis::zelk_rti_top.parent, ctx, 0);
}

}  // namespace qon::disp_rti
